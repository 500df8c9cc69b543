#pragma once

#include <QHash>
#include <atomic>
#include <chrono>
#include <string>

namespace tavlo::service {

// Reminder pages recently answered, so a client that reads the same page again is answered
// without a query. Like the validated tokens, an entry holds only while the storage's read stamp
// stays the one it was built under (any commit, by this process or another, ends it) and for a
// few seconds at most; and never past the earliest next occurrence the page states, which the
// passing time changes. Each thread keeps its own pages, so no lock lies on the way of a read.
class ReminderPageCache
{
public:
    static constexpr qint64 kLifetimeSeconds = 2;

    struct Page
    {
        std::string body;
        int total = 0;
    };

    ReminderPageCache();

    // stamp is the read stamp of the snapshot the request runs in; 0 is never cached.
    bool find(qint64 accountId, int page, quint64 stamp, qint64 now, Page *found);
    // validThrough: the last second the page's body is right for (its earliest next occurrence).
    void insert(qint64 accountId, int page, quint64 stamp, qint64 now, qint64 validThrough, Page entry);
    // Every thread's pages.
    void clear();

private:
    struct Entry
    {
        Page page;
        quint64 stamp = 0;
        qint64 builtAt = 0;
        qint64 validThrough = 0;
        std::chrono::steady_clock::time_point builtSteady;
    };
    struct Shard;
    Shard &shard();

    const int m_serial;
    std::atomic<quint64> m_generation{1};
};

} // namespace tavlo::service
