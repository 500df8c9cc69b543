#pragma once

#include "webaccessmanager.h"

#include <QObject>
#include <QString>
#include <functional>

class QNetworkReply;

namespace tavlo::web::auth {

class ApiToken;

// Outcome of one sign-in step with a Persian message for the user.
using LoginCallback = std::function<void(bool, const QString &)>;

// Password and refresh-token grants against the service's token endpoint; hands the token it
// receives to the program's registry, which stores it and makes it current. Shared by both
// programs; the tray companion never emits showLoginBox.
class OAuth2 : public QObject
{
    Q_OBJECT
public:
    explicit OAuth2(QObject *parent = nullptr);

    void login(const QString &strUsername, const QString &strPassword, const LoginCallback &callback);
    void loginWithRefreshToken(const QString &refreshToken, const ReplyCallback &success,
                               const ReplyCallback &failure);
    // Turns a successful token endpoint reply into the current token.
    void tokenResultHandler(QNetworkReply *reply, int status, const LoginCallback &callback);
    void tokenResultHandler(QNetworkReply *reply, int status, const LoginCallback &callback,
                            const QString &account);
    void storeToken(ApiToken *token, const QString &account = QString());

    // The user's text for a failed grant: no answer, locked out (429, with the minutes of
    // Retry-After when given), a service error, a wrong password (invalid_grant), anything else.
    static QString failureMessage(int status, const QByteArray &body, const QByteArray &retryAfter);

signals:
    void loginResult(bool result, QString strMessage);
    void showLoginBox(bool result);

public slots:
    void login(QString strUsername, QString strPassword);
    void logout();
};

} // namespace tavlo::web::auth
