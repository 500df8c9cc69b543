#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <mutex>

namespace tavlo::service {

// Access tokens the storage has recently confirmed, so a busy client is not looked up on every
// request. An entry lives a few seconds at most (by the service clock and by real time); a
// revocation in this process clears them all, and any commit to the database file, by this
// process or another (a `user` command), makes the entries older than it stale.
class AccessTokenCache
{
public:
    static constexpr qint64 kLifetimeSeconds = 2;

    explicit AccessTokenCache(const QString &databasePath);

    // stamp receives the database's state as seen before the look-up; pass it to insert(), so a
    // commit that lands during the storage's check makes the new entry stale at once.
    bool find(const QByteArray &tokenHash, qint64 now, qint64 *accountId, QByteArray *stamp);
    void insert(const QByteArray &tokenHash, qint64 accountId, qint64 now, const QByteArray &stamp);
    void clear();

private:
    struct Entry
    {
        qint64 accountId = 0;
        qint64 validatedAt = 0;
        std::chrono::steady_clock::time_point validatedSteady;
        QByteArray stamp;
    };
    // Changes with every commit: inode, size and time of the database's write-ahead log; empty
    // (never cached) when there is none.
    QByteArray databaseStamp() const;

    QByteArray m_walPath;
    std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

} // namespace tavlo::service
