#include "servicecontext.h"

#include "crypto.h"

namespace tavlo::service {

ServiceContext::ServiceContext(const ServiceConfig &config, Storage *storage)
    : m_config(config)
    , m_storage(storage)
    , m_clock(config.clockOffsetFile)
    , m_zone(config.timeZone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(config.timeZone.toUtf8()))
    , m_loginLimiter(config.maxLoginFailures, config.loginFailureWindow, config.loginLockout)
{
}

bool ServiceContext::authenticate(const HttpRequest &req, HttpResponse &res, qint64 *accountId)
{
    const QByteArray header = QByteArray::fromStdString(req.header("authorization")).trimmed();
    const int space = header.indexOf(' ');
    const bool bearer = space > 0 && header.left(space).toLower() == "bearer";
    const QByteArray token = bearer ? header.mid(space + 1).trimmed() : QByteArray();
    if (!token.isEmpty() && token.size() <= 128) {
        const Storage::Status status =
            m_storage->accountForAccessToken(Crypto::tokenHash(token), m_clock.now(), accountId);
        switch (status) {
        case Storage::Status::Ok:
            return true;
        case Storage::Status::Failed:
        case Storage::Status::Unavailable:
            storageFailed(res, status);
            return false;
        default:
            break;
        }
    }
    if (header.isEmpty()) {
        res.setHeader("WWW-Authenticate", "Bearer realm=\"tavlo\"");
        res.setError(401, "invalid_token", "This request needs a bearer token.");
    } else {
        res.setHeader("WWW-Authenticate", "Bearer realm=\"tavlo\", error=\"invalid_token\"");
        res.setError(401, "invalid_token", "The access token is not valid or has expired.");
    }
    return false;
}

qint64 ServiceContext::retryAfter(const QStringList &keys, qint64 now)
{
    qint64 retry = 0;
    for (const QString &key : keys)
        retry = qMax(retry, m_loginLimiter.retryAfter(key, now));
    return retry;
}

bool ServiceContext::rateLimited(HttpResponse &res, const QStringList &keys, qint64 now)
{
    const qint64 retry = retryAfter(keys, now);
    if (retry <= 0)
        return false;
    res.setHeader("Retry-After", std::to_string(retry));
    res.setError(429, "slow_down", "Too many failed attempts; try again later.");
    return true;
}

void ServiceContext::storageFailed(HttpResponse &res, Storage::Status status)
{
    switch (status) {
    case Storage::Status::Unavailable:
        res.setError(503, "temporarily_unavailable",
                     "The data cannot be stored right now; nothing was changed.");
        break;
    case Storage::Status::QuotaExceeded:
        res.setError(429, "quota_exceeded", "This account holds as many reminders as it may.");
        break;
    case Storage::Status::TooLarge:
        res.setError(413, "quota_exceeded", "This account's reminders would exceed their size limit.");
        break;
    default:
        res.setError(500, "server_error", "The request could not be completed.");
    }
}

void ServiceContext::acquireHashSlot()
{
    std::unique_lock<std::mutex> lock(m_hashMutex);
    m_hashAvailable.wait(lock, [this] { return m_hashSlots > 0; });
    --m_hashSlots;
}

void ServiceContext::releaseHashSlot()
{
    {
        std::lock_guard<std::mutex> lock(m_hashMutex);
        ++m_hashSlots;
    }
    m_hashAvailable.notify_one();
}

} // namespace tavlo::service
