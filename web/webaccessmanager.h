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
// Each request has a transfer time-out: 30000 ms, or the value of the environment variable
// TAVLO_TRANSFER_TIMEOUT_MS when it holds a positive number (read at construction), or what
// setTransferTimeout() sets. Redirects are followed only within the same origin, so the
// Authorization header never reaches another host.
class WebAccessManager : public QObject
{
    Q_OBJECT
public:
    explicit WebAccessManager(QObject *parent = nullptr);

    void get(const QString &url, const ReplyCallback &success, const ReplyCallback &failure);
    void post(const QString &url, const QString &body, const ReplyCallback &success,
              const ReplyCallback &failure, const QString &contentType);
    void post(const QString &url, const QUrlQuery &form, const ReplyCallback &success,
              const ReplyCallback &failure, const QString &contentType);
    void put(const QString &url, const QString &body, const ReplyCallback &success,
             const ReplyCallback &failure, const QString &contentType);
    void deleteResource(const QString &url, const ReplyCallback &success, const ReplyCallback &failure);

    // Puts the current token's bearer header into the header map; every later request carries it.
    // The next request is the one that counts as authenticated for the unauthorized handler.
    WebAccessManager *withAuthenticationHeader();
    // Who renews the session when an authenticated request is refused; none: the failure callback.
    void setUnauthorizedHandler(const UnauthorizedHandler &handler) { m_unauthorized = handler; }

    int transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(int milliseconds);

    // The rule that splits replies: no network error and a status from 200 to 299.
    static bool isSuccessful(QNetworkReply::NetworkError error, int status);
    // Form body: items in the caller's order, keys and values percent-encoded so that the service
    // decodes exactly what was added (a blank as "%20", "+" as "%2B").
    static QByteArray encodeForm(const QUrlQuery &form);

private:
    QNetworkRequest prepareRequest(const QString &url) const;
    void applyHeaders(QNetworkRequest &request) const;
    void handleWhenFinished(QNetworkReply *reply, const ReplyCallback &success,
                            const ReplyCallback &failure) const;

    // Wraps the failure callback of an authenticated request so that a 401 reaches the handler once.
    ReplyCallback renewingFailure(const ReplyCallback &failure, const std::function<void()> &resend);

    QPointer<QNetworkAccessManager> m_manager;
    UnauthorizedHandler m_unauthorized;
    // Set by withAuthenticationHeader(), taken by the next request.
    QString m_nextBearer;
    bool m_nextIsResend = false;
    QHash<QString, QString> m_headers;
    int m_transferTimeout;
};

} // namespace tavlo::web
