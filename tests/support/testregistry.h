#pragma once

#include "web/applicationregistry.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace tavlo::session {
class Session;
class TokenStore;
} // namespace tavlo::session

namespace tavlo::test {

// The shared objects for tests of the shared code, created like a program creates them, with
// a profile of the shared base type unless a test sets its own. onlineSettingsMissing() is
// counted and forwarded to onMissing.
class TestRegistry : public ApplicationRegistry
{
public:
    TestRegistry();
    ~TestRegistry() override;

    date::CJalaliDate *getJalaliDate() const override;
    web::auth::OAuth2 *getOAuth2() const override;
    web::WebAccessManager *getWebAccessManager() const override;
    web::url::UrlManager *getUrlManager() const override;
    settings::SettingsManager *getSettingsManager() const override;
    web::auth::ApiToken *getApiToken() const override;
    void setApiToken(web::auth::ApiToken *token) override;
    void storeApiToken(web::auth::ApiToken *token, const QString &account) override;
    void removeStoredToken() override;
    // The session as a program wires it: renewal of this registry's request layer.
    session::Session *getSession() const;
    settings::UserProfile *getUserProfile() const override;
    void onlineSettingsMissing() override;

    // The registry takes ownership of profile.
    void setUserProfile(settings::UserProfile *profile);

    int missingCount = 0;
    std::function<void()> onMissing;

    // Points the process's settings store at dir (call before the first QSettings is made) and
    // sets the programs' organisation and application names. Returns the settings file path.
    static QString isolateSettings(const QString &dir);

private:
    QPointer<date::CJalaliDate> m_jalaliDate;
    QPointer<web::auth::OAuth2> m_oauth2;
    QPointer<web::WebAccessManager> m_webAccessManager;
    QPointer<web::url::UrlManager> m_urlManager;
    QPointer<settings::SettingsManager> m_settingsManager;
    QPointer<web::auth::ApiToken> m_apiToken;
    QPointer<settings::UserProfile> m_userProfile;
    std::unique_ptr<session::TokenStore> m_tokenStore;
    QPointer<session::Session> m_session;
};

} // namespace tavlo::test
