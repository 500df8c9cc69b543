#pragma once

#include "httprequest.h"
#include "httpresponse.h"
#include "ratelimiter.h"
#include "serviceclock.h"
#include "serviceconfig.h"
#include "storage.h"

#include <QStringList>
#include <QTimeZone>
#include <condition_variable>
#include <mutex>

namespace tavlo::service {

// What every handler shares: the configuration, the storage, the clock, the sign-in limits
// and the bearer-token check.
class ServiceContext
{
public:
    ServiceContext(const ServiceConfig &config, Storage *storage);

    const ServiceConfig &config() const { return m_config; }
    Storage *storage() const { return m_storage; }
    const QTimeZone &zone() const { return m_zone; }
    qint64 now() const { return m_clock.now(); }
    RateLimiter &loginLimiter() { return m_loginLimiter; }

    // The account of the request's bearer token; false once the 401 (or 500) answer is set.
    bool authenticate(const HttpRequest &req, HttpResponse &res, qint64 *accountId);
    // True, with the 429 answer set, while any of the keys is locked out.
    bool rateLimited(HttpResponse &res, const QStringList &keys, qint64 now);
    qint64 retryAfter(const QStringList &keys, qint64 now);
    // The answer to a storage call that did not succeed: 503 when the database cannot be written
    // (it is gone, replaced or read-only), 429 and 413 for the account's limits, 500 otherwise.
    static void storageFailed(HttpResponse &res, Storage::Status status = Storage::Status::Failed);

    // Argon2id needs 64 MiB per run; this bounds how many run at once.
    void acquireHashSlot();
    void releaseHashSlot();

private:
    ServiceConfig m_config;
    Storage *m_storage;
    ServiceClock m_clock;
    QTimeZone m_zone;
    RateLimiter m_loginLimiter;
    std::mutex m_hashMutex;
    std::condition_variable m_hashAvailable;
    int m_hashSlots = 4;
};

} // namespace tavlo::service
