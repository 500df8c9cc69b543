#include "webaccessmanager.h"

#include "applicationregistry.h"
#include "auth/apitoken.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <utility>

namespace tavlo::web {

namespace {

constexpr int DefaultTransferTimeout = 30000;
const char AuthorizationHeader[] = "Authorization";

int transferTimeoutFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TAVLO_TRANSFER_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : DefaultTransferTimeout;
}

} // namespace

WebAccessManager::WebAccessManager(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_transferTimeout(transferTimeoutFromEnvironment())
{
}

void WebAccessManager::setTransferTimeout(int milliseconds)
{
    m_transferTimeout = milliseconds > 0 ? milliseconds : DefaultTransferTimeout;
}

bool WebAccessManager::isSuccessful(QNetworkReply::NetworkError error, int status)
{
    return error == QNetworkReply::NoError && status >= 200 && status < 300;
}

QByteArray WebAccessManager::encodeForm(const QUrlQuery &form)
{
    QByteArray encoded;
    const auto items = form.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(item.first);
        encoded += '=';
        encoded += QUrl::toPercentEncoding(item.second);
    }
    return encoded;
}

QNetworkRequest WebAccessManager::prepareRequest(const QString &url) const
{
    QNetworkRequest request;
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", "TavloDesktopApplication 4.0");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(m_transferTimeout);
    return request;
}

void WebAccessManager::applyHeaders(QNetworkRequest &request) const
{
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
}

void WebAccessManager::handleWhenFinished(QNetworkReply *reply, const ReplyCallback &success,
                                          const ReplyCallback &failure) const
{
    // Handled on finished, not on the first readyRead: the whole body is readable then, and
    // replies without any body (refused, time-out, 204) still reach a callback.
    connect(
        reply, &QNetworkReply::finished, reply,
        [reply, success, failure]() {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const ReplyCallback &callback = isSuccessful(reply->error(), status) ? success : failure;
            if (callback)
                callback(reply, status);
            reply->deleteLater();
        },
        Qt::DirectConnection);
}

ReplyCallback WebAccessManager::renewingFailure(const ReplyCallback &failure,
                                                const std::function<void()> &resend)
{
    const QString usedToken = std::exchange(m_nextBearer, QString());
    // A resent request's 401 is final: one renewal per request.
    if (std::exchange(m_nextIsResend, false) || usedToken.isEmpty() || !m_unauthorized)
        return failure;
    QPointer<WebAccessManager> self(this);
    return [self, failure, resend, usedToken](QNetworkReply *reply, int status) {
        if (status != 401 || !self || !self->m_unauthorized) {
            if (failure)
                failure(reply, status);
            return;
        }
        self->m_unauthorized(usedToken, [self, resend]() {
            if (!self)
                return;
            self->m_nextIsResend = true;
            self->withAuthenticationHeader();
            resend();
        });
    };
}

void WebAccessManager::get(const QString &url, const ReplyCallback &success, const ReplyCallback &failure)
{
    qDebug() << "HTTP request: GET:" << url;
    const ReplyCallback onFailure =
        renewingFailure(failure, [this, url, success, failure]() { get(url, success, failure); });
    QNetworkRequest request = prepareRequest(url);
    applyHeaders(request);
    handleWhenFinished(m_manager->get(request), success, onFailure);
}

void WebAccessManager::post(const QString &url, const QString &body, const ReplyCallback &success,
                            const ReplyCallback &failure, const QString &contentType)
{
    qDebug() << "HTTP request: POST:" << url;
    const ReplyCallback onFailure =
        renewingFailure(failure, [this, url, body, success, failure, contentType]() {
            post(url, body, success, failure, contentType);
        });
    QNetworkRequest request = prepareRequest(url);
    applyHeaders(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    handleWhenFinished(m_manager->post(request, body.toUtf8()), success, onFailure);
}

void WebAccessManager::post(const QString &url, const QUrlQuery &form, const ReplyCallback &success,
                            const ReplyCallback &failure, const QString &contentType)
{
    qDebug() << "HTTP request: POST:" << url;
    const ReplyCallback onFailure =
        renewingFailure(failure, [this, url, form, success, failure, contentType]() {
            post(url, form, success, failure, contentType);
        });
    QNetworkRequest request = prepareRequest(url);
    applyHeaders(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    handleWhenFinished(m_manager->post(request, encodeForm(form)), success, onFailure);
}

void WebAccessManager::put(const QString &url, const QString &body, const ReplyCallback &success,
                           const ReplyCallback &failure, const QString &contentType)
{
    qDebug() << "HTTP request: PUT:" << url;
    const ReplyCallback onFailure =
        renewingFailure(failure, [this, url, body, success, failure, contentType]() {
            put(url, body, success, failure, contentType);
        });
    QNetworkRequest request = prepareRequest(url);
    applyHeaders(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    handleWhenFinished(m_manager->put(request, body.toUtf8()), success, onFailure);
}

void WebAccessManager::deleteResource(const QString &url, const ReplyCallback &success,
                                      const ReplyCallback &failure)
{
    qDebug() << "HTTP request: DELETE:" << url;
    const ReplyCallback onFailure =
        renewingFailure(failure, [this, url, success, failure]() { deleteResource(url, success, failure); });
    QNetworkRequest request = prepareRequest(url);
    applyHeaders(request);
    handleWhenFinished(m_manager->deleteResource(request), success, onFailure);
}

WebAccessManager *WebAccessManager::withAuthenticationHeader()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    const auth::ApiToken *token = registry ? registry->getApiToken() : nullptr;
    if (!token) {
        qCritical() << Q_FUNC_INFO << "No API token found, but a request with authentication header made.";
        // No bearer header at all rather than an empty or stale one.
        m_headers.remove(QLatin1String(AuthorizationHeader));
        m_nextBearer.clear();
        return this;
    }
    m_headers.insert(QLatin1String(AuthorizationHeader), QLatin1String("Bearer ") + token->getAccessToken());
    m_nextBearer = token->getAccessToken();
    return this;
}

} // namespace tavlo::web
