#pragma once

#include <QString>
#include <functional>

namespace tavlo {

namespace settings {
class SettingsManager;
}
namespace web::auth {
class ApiToken;
}

namespace session {

// The token pair as one program last stored it for both.
struct StoredToken
{
    QString tokenType;
    // Null when no token is stored (never signed in, or signed out).
    QString accessToken;
    QString refreshToken;
    int expiresIn = 0;
    // Seconds since the epoch at which the pair was received; 0 when unknown.
    qint64 obtainedAt = 0;
    // The user name of the sign-in that began the session; empty when unknown.
    QString account;

    bool isPresent() const { return !accessToken.isNull(); }
};

// The one place of the token keys under "auth/" in the local settings store that both programs
// share; the two token strings are kept protected by the settings store.
class TokenStore
{
public:
    static const char TokenTypeKey[];
    static const char AccessTokenKey[];
    static const char RefreshTokenKey[];
    static const char ExpiresInKey[];
    static const char ObtainedAtKey[];
    static const char AccountKey[];
    // When the pair was last removed (milliseconds since the epoch, wall clock of either program).
    static const char ClearedAtKey[];

    explicit TokenStore(settings::SettingsManager *settings = nullptr);
    void setSettingsManager(settings::SettingsManager *settings) { m_settings = settings; }

    // Reads what is stored now: the other program may have written since the last call.
    StoredToken load() const;
    // Stores a new pair received at obtainedAt; an empty account keeps the stored one. A renewal
    // (renewing) is stored only while a pair is stored: a sign-out in the other program wins.
    bool save(const web::auth::ApiToken &token, qint64 obtainedAt, const QString &account = QString(),
              bool renewing = false);
    // Removes the pair and the profile kept with it.
    void clear();
    // Whether the pair was removed at or after the given moment (milliseconds since the epoch).
    bool clearedSince(qint64 msecsSinceEpoch) const;

    // load() and save() without waiting on this thread for the secret store (a keyring prompt may
    // be open): done runs later, on the settings manager's thread. Every call reaches the secret
    // store itself, since the other program may have stored a newer pair.
    void loadAsync(const std::function<void(const StoredToken &)> &done) const;
    void saveAsync(const web::auth::ApiToken &token, qint64 obtainedAt, const QString &account, bool renewing,
                   const std::function<void(bool)> &done);
    // Whether the file names a stored pair, without reading the secrets.
    bool isPresent() const;

private:
    settings::SettingsManager *m_settings = nullptr;
};

} // namespace session
} // namespace tavlo
