#pragma once

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tavlo::web {

// Called with the reply and its HTTP status (0 when none was received). The reply is valid
// only during the call; its whole body is readable with readAll().
using ReplyCallback = std::function<void(QNetworkReply *, int)>;

// Told that a request sent with a bearer header was answered 401: usedToken is the access token it
// carried; resend sends the same request once more with the then current token (its answer goes to
// the original callbacks, a second 401 included). The handler calls resend exactly once.
using UnauthorizedHandler =
    std::function<void(const QString &usedToken, const std::function<void()> &resend)>;

// Sends every request to the web service with the program's fixed headers and hands each reply,
// once it has finished, to exactly one of two callbacks.
//
// Each request has a time limit: 30000 ms, or the value of the environment variable
// TAVLO_TRANSFER_TIMEOUT_MS when it holds a positive number (read at construction), or what
// setTransferTimeout() sets. It bounds both the silence between two packets and the whole
// exchange, so a service that trickles its body cannot hold a request open.
//
// Each reply body is limited in size (see ReplyKind); a reply that announces or sends more is
// aborted as soon as that is known. A request cut off by the time limit or the size limit reaches
// the failure callback with status 0 and a network error, like a lost connection, and an empty
// body. Redirects are followed only within the same origin, so the Authorization header never
// reaches another host.
class WebAccessManager : public QObject
{
    Q_OBJECT
public:
    // What a reply carries, and so how large its body may be.
    enum class ReplyKind
    {
        Default,          // anything not named below
        TokenAnswer,      // an OAuth2 token endpoint answer
        SettingsDocument, // the online settings document
        RemindersPage,    // one page of reminder records
        CalendarDocument, // an occasions or calendar document
    };
    static qint64 replyLimit(ReplyKind kind);
    // At most this much of a body goes into a log line.
    static constexpr int LoggedBodyPrefix = 200;

    explicit WebAccessManager(QObject *parent = nullptr);

    void get(const QString &url, const ReplyCallback &success, const ReplyCallback &failure);
    void post(const QString &url, const QString &body, const ReplyCallback &success,
              const ReplyCallback &failure, const QString &contentType);
    void post(const QString &url, const QUrlQuery &form, const ReplyCallback &success,
              const ReplyCallback &failure, const QString &contentType);
    void put(const QString &url, const QString &body, const ReplyCallback &success,
             const ReplyCallback &failure, const QString &contentType);
    void deleteResource(const QString &url, const ReplyCallback &success, const ReplyCallback &failure);

    // The next request, and only that one, carries the current token's bearer header.
    WebAccessManager *withAuthenticationHeader();
    // Who renews the session when an authenticated request is refused; none: the failure callback.
    void setUnauthorizedHandler(const UnauthorizedHandler &handler) { m_unauthorized = handler; }
    // The next request, and only that one, takes a body of this kind or of at most this many
    // bytes; other requests take ReplyKind::Default.
    WebAccessManager *withReplyLimit(ReplyKind kind);
    WebAccessManager *withReplyLimit(qint64 bytes);

    int transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(int milliseconds);

    // The rule that splits replies: no network error and a status from 200 to 299.
    static bool isSuccessful(QNetworkReply::NetworkError error, int status);
    // Form body: items in the caller's order, keys and values percent-encoded so that the service
    // decodes exactly what was added (a blank as "%20", "+" as "%2B").
    static QByteArray encodeForm(const QUrlQuery &form);
    // A body as a log line may quote it: its first LoggedBodyPrefix bytes, and its size when
    // longer. Bodies can be huge or hostile; a log must not grow with them.
    static QString bodyForLog(const QByteArray &body);

private:
    QNetworkRequest prepareRequest(const QString &url) const;
    // Copies the header map into the request and empties it: it belongs to one request.
    void applyHeaders(QNetworkRequest &request);
    static void cutOff(QNetworkReply *reply, const QString &why);
    void handleWhenFinished(QNetworkReply *reply, const ReplyCallback &success, const ReplyCallback &failure);

    // Wraps the failure callback of an authenticated request so that a 401 reaches the handler once.
    ReplyCallback renewingFailure(const ReplyCallback &failure, const std::function<void()> &resend);

    QPointer<QNetworkAccessManager> m_manager;
    UnauthorizedHandler m_unauthorized;
    // Set by withAuthenticationHeader(), taken by the next request.
    QString m_nextBearer;
    bool m_nextIsResend = false;
    QHash<QString, QString> m_headers;
    int m_transferTimeout;
    qint64 m_nextReplyLimit;
};

} // namespace tavlo::web
