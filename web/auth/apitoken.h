#pragma once

#include <QObject>
#include <QString>

namespace tavlo::web::auth {

// One OAuth2 bearer token as the token endpoint sent it. Immutable.
class ApiToken : public QObject
{
    Q_OBJECT
public:
    ApiToken(const QString &tokenType, const QString &accessToken, const QString &refreshToken, int expiresIn,
             QObject *parent = nullptr);

    QString getTokenType() const { return tokenType; }
    QString getAccessToken() const { return accessToken; }
    QString getRefreshToken() const { return refreshToken; }
    int getExpiresIn() const { return expiresIn; }

private:
    const QString tokenType;
    const QString accessToken;
    const QString refreshToken;
    // Seconds, as received; stored and passed on, never compared with the clock.
    const int expiresIn;
};

} // namespace tavlo::web::auth
