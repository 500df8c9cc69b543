#pragma once

#include "tokenstore.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkReply;
class QTimer;

namespace tavlo {

namespace web {
class WebAccessManager;
}

namespace session {

// The signed-in session of one program: the silent sign-in with the stored tokens, and renewal of
// the access token while the program runs. Both programs share the stored pair and the service
// rotates refresh tokens, so every renewal first looks at the store for a newer pair.
//
// Renewal: a request sent with the bearer header and answered 401 waits for one refresh with the
// stored refresh token and is then sent once more; concurrent 401s share one refresh. A refresh is
// also started a little before the token runs out. A refused refresh re-reads the store and tries
// once more with what is there; only a refusal that survives that ends the session (signedOut).
class Session : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        SignedIn,       // settings document read into the profile
        InvalidProfile, // signed in, but the answer was not a settings document: the profile stays
        NoToken,        // nothing stored: the user has to sign in
        ProfileMissing, // signed in, but the service holds no settings document (404)
        Refused,        // the stored tokens were refused, renewal included
        Unavailable,    // the service could not be reached or failed: try again later
    };
    Q_ENUM(Outcome)

    struct Result
    {
        Outcome outcome = Outcome::Unavailable;
        int status = 0;
        QByteArray body;
        // Unavailable because the refresh grant was answered 429: the account is locked for now.
        bool lockedOut = false;
    };
    using SignInCallback = std::function<void(const Result &)>;

    enum class Renewal
    {
        Renewed,
        Refused,
        Unavailable
    };
    using RenewalCallback = std::function<void(Renewal)>;

    // What the store holds compared with the token in use.
    enum class StoreState
    {
        Same,
        Adopted,
        Gone
    };

    explicit Session(QObject *parent = nullptr);

    void setTokenStore(TokenStore *store) { m_store = store; }
    TokenStore *tokenStore() const { return m_store; }
    // Installs the renewal for every authenticated request of this manager.
    void attach(web::WebAccessManager *manager);

    // Stored tokens, then the settings document (renewing on 401). At most one chain at a time:
    // a call while one runs is answered with that chain's result.
    void signIn(const SignInCallback &callback);
    bool isSigningIn() const { return !m_signInWaiting.isEmpty(); }
    // Signed in during this run and not signed out since.
    bool isActive() const { return m_active; }
    // The account of the session, or "" when unknown.
    QString account() const { return m_account; }

    // A new pair from a token endpoint: stored for both programs, made current, renewal scheduled.
    void tokenReceived(web::auth::ApiToken *token, const QString &account);
    // Runs done once every pair received so far is in the store (at once when nothing is pending):
    // the other program reads the store, not this one's memory.
    void whenStored(const std::function<void()> &done);
    // Signing out: the store is cleared and the session ends without signedOut.
    void signOut();

    // Refreshes once for every caller that asks while it runs.
    void renew(const RenewalCallback &callback);
    bool isRenewing() const { return m_renewing; }
    // Takes a newer stored pair (the other program renewed or signed in again).
    StoreState followStore();
    // The same without waiting for the secret store on this thread.
    void followStore(const std::function<void(StoreState, const StoredToken &)> &done);

    // Seconds before expiry at which a refresh is started: a fifth of the lifetime, at most a minute;
    // half of that for the program that lets the other renew first.
    static int renewalLead(int expiresIn, bool renewsFirst = true);
    // Both programs hold the same pair: the tray waits a little longer than the window, finds the
    // window's new pair in the store and takes it instead of racing it for the same refresh token.
    void setRenewsFirst(bool renewsFirst) { m_renewsFirst = renewsFirst; }

signals:
    void renewed();
    // The session's tokens were refused for good while it was active.
    void signedOut();

private:
    void adopt(const StoredToken &stored);
    void signInWith(const StoredToken &stored);
    void scheduleRenewal(qint64 obtainedAt, int expiresIn);
    void sendRefresh(const QString &refreshToken, bool secondTry);
    void retryAfterRefusal();
    StoreState follow(const StoredToken &stored);
    void finishRenewal(Renewal result);
    void finishSignIn(const Result &result);
    QString currentAccessToken() const;

    TokenStore *m_store = nullptr;
    QPointer<web::WebAccessManager> m_manager;
    QList<SignInCallback> m_signInWaiting;
    QList<RenewalCallback> m_renewalWaiting;
    QList<std::function<void()>> m_storedWaiting;
    int m_pendingSaves = 0;
    QTimer *m_renewalTimer = nullptr;
    QString m_account;
    Renewal m_lastRenewal = Renewal::Renewed;
    bool m_renewing = false;
    bool m_renewsFirst = true;
    bool m_active = false;
    // The last refresh grant was answered 429.
    bool m_refreshLockedOut = false;
};

} // namespace session
} // namespace tavlo
