#include "oauth2.h"

#include "apitoken.h"
#include "applicationregistry.h"
#include "settings/settingsmanager.h"
#include "url/urlmanager.h"
#include "webaccessmanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace tavlo::web::auth {

namespace {

const QString FormContentType = QStringLiteral("application/x-www-form-urlencoded");
const QString TokenTypeKey = QStringLiteral("auth/token/token_type");
const QString AccessTokenKey = QStringLiteral("auth/token/access_token");
const QString RefreshTokenKey = QStringLiteral("auth/token/refresh_token");
const QString ExpiresInKey = QStringLiteral("auth/token/expires_in");

// Shared objects come from the program's registry; every caller checks for null.
WebAccessManager *webAccessManager()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    return registry ? registry->getWebAccessManager() : nullptr;
}

QString tokenUrl()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    const url::UrlManager *urls = registry ? registry->getUrlManager() : nullptr;
    return urls ? urls->getTokenUrl() : QString();
}

// QUrlQuery reads "%XX" in an added value as an escape, so a typed "%41" would be sent as "A";
// escaping "%" first keeps the text exactly as typed.
void addFormItem(QUrlQuery &form, const QString &key, const QString &value)
{
    form.addQueryItem(key, QString(value).replace(QLatin1Char('%'), QLatin1String("%25")));
}

} // namespace

OAuth2::OAuth2(QObject *parent)
    : QObject(parent)
{
}

void OAuth2::login(QString strUsername, QString strPassword)
{
    login(strUsername, strPassword,
          [this](bool result, const QString &message) { emit loginResult(result, message); });
}

void OAuth2::login(const QString &strUsername, const QString &strPassword, const LoginCallback &callback)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    addFormItem(form, QStringLiteral("username"), strUsername);
    addFormItem(form, QStringLiteral("password"), strPassword);
    form.addQueryItem(QStringLiteral("scope"), QStringLiteral("tavlo"));

    WebAccessManager *manager = webAccessManager();
    if (!manager) {
        callback(false, QStringLiteral("خطا در هنگام ورود به حساب کاربری، لطفاً اتصال اینترنت را بررسی کنید"));
        return;
    }
    QPointer<OAuth2> self(this);
    manager->post(
        tokenUrl(), form,
        [self, callback](QNetworkReply *reply, int status) {
            if (self)
                self->tokenResultHandler(reply, status, callback);
        },
        [callback](QNetworkReply *, int status) {
            qWarning() << Q_FUNC_INFO << ": Login to Oakline account were failed. HTTP Status:" << status;
            // No HTTP status at all means the service was never reached.
            if (status == 0)
                callback(false, QStringLiteral(
                                    "خطا در هنگام ورود به حساب کاربری، لطفاً اتصال اینترنت را بررسی کنید"));
            else
                callback(false, QStringLiteral("نام کاربری و گذرواژه با یکدیگر مطابقت ندارند"));
        },
        FormContentType);
}

void OAuth2::loginWithRefreshToken(const QString &refreshToken, const ReplyCallback &success,
                                   const ReplyCallback &failure)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    addFormItem(form, QStringLiteral("refresh_token"), refreshToken);

    WebAccessManager *manager = webAccessManager();
    if (!manager) {
        if (failure)
            failure(nullptr, 0);
        return;
    }
    manager->post(tokenUrl(), form, success, failure, FormContentType);
}

void OAuth2::tokenResultHandler(QNetworkReply *reply, int status, const LoginCallback &callback)
{
    Q_UNUSED(status)
    const QJsonDocument document = QJsonDocument::fromJson(reply ? reply->readAll() : QByteArray());
    const QJsonObject object = document.object();
    const QJsonValue accessToken = object.value(QLatin1String("access_token"));
    // Valid JSON without a usable access token (an error object sent with 200) is no token.
    if (document.isNull() || !accessToken.isString() || accessToken.toString().isEmpty()) {
        callback(false, QStringLiteral("پاسخ دریافت شده از اوکلاین معتبر نیست"));
        return;
    }

    qInfo() << Q_FUNC_INFO << ": Login to Oakline account was successful.";
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    auto *token = new ApiToken(object.value(QLatin1String("token_type")).toString(), accessToken.toString(),
                               object.value(QLatin1String("refresh_token")).toString(), expiresIn.toInt(-1));
    storeToken(token);
    callback(true, QStringLiteral("ورود موفقیت آمیز بود"));
}

void OAuth2::storeToken(ApiToken *token)
{
    ApplicationRegistry *registry = ApplicationRegistry::instance();
    if (!registry || !token)
        return;
    if (settings::SettingsManager *settings = registry->getSettingsManager()) {
        settings->setValue(TokenTypeKey, token->getTokenType());
        settings->setValue(AccessTokenKey, token->getAccessToken());
        settings->setValue(RefreshTokenKey, token->getRefreshToken());
        settings->setValue(ExpiresInKey, token->getExpiresIn());
    }
    registry->setApiToken(token);
}

void OAuth2::logout()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    settings::SettingsManager *settings = registry ? registry->getSettingsManager() : nullptr;
    if (!settings)
        return;
    settings->removeValue(TokenTypeKey);
    settings->removeValue(AccessTokenKey);
    settings->removeValue(RefreshTokenKey);
    settings->removeValue(ExpiresInKey);
}

} // namespace tavlo::web::auth
