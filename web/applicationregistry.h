#pragma once

class QString;

namespace tavlo {

namespace date {
class CJalaliDate;
}
namespace web {
class WebAccessManager;
namespace url {
class UrlManager;
}
namespace auth {
class OAuth2;
class ApiToken;
} // namespace auth
} // namespace web
namespace settings {
class SettingsManager;
class UserProfile;
} // namespace settings

// The shared objects reach each other through the program's one application object. Both
// programs' tavlo::Tavlo implement this; tests may install a registry of their own.
class ApplicationRegistry
{
public:
    // The registry constructed last, or null.
    static ApplicationRegistry *instance();

    virtual date::CJalaliDate *getJalaliDate() const = 0;
    virtual web::auth::OAuth2 *getOAuth2() const = 0;
    virtual web::WebAccessManager *getWebAccessManager() const = 0;
    virtual web::url::UrlManager *getUrlManager() const = 0;
    virtual settings::SettingsManager *getSettingsManager() const = 0;
    virtual web::auth::ApiToken *getApiToken() const = 0;
    virtual void setApiToken(web::auth::ApiToken *token) = 0;
    // A token endpoint answered with a new token: keep it for both programs and make it current.
    // account is the user name of a password sign-in, empty for a renewal.
    virtual void storeApiToken(web::auth::ApiToken *token, const QString &account) = 0;
    // Signing out: the stored token is removed for both programs.
    virtual void removeStoredToken() = 0;
    // The program's user profile: tavlo::ui::home::UserDetails or tavlo::user::UserDetails.
    virtual settings::UserProfile *getUserProfile() const = 0;
    // The service holds no online settings for the user (HTTP 404): the main program turns to
    // the set-up wizard, the tray companion asks the user to complete the profile.
    virtual void onlineSettingsMissing() = 0;

protected:
    ApplicationRegistry();
    virtual ~ApplicationRegistry();
    ApplicationRegistry(const ApplicationRegistry &) = delete;
    ApplicationRegistry &operator=(const ApplicationRegistry &) = delete;
};

} // namespace tavlo
