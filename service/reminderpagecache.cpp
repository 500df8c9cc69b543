#include "reminderpagecache.h"

namespace tavlo::service {

namespace {
// Pages of large records are not kept, and each thread's pages stay few.
constexpr size_t kMaxPageBytes = 64 * 1024;
constexpr size_t kMaxShardBytes = 2 * 1024 * 1024;
std::atomic<int> s_cacheSerial{1};
} // namespace

struct ReminderPageCache::Shard
{
    quint64 generation = 0;
    QHash<QPair<qint64, int>, Entry> entries;
    size_t bytes = 0;

    void reset(quint64 current)
    {
        entries.clear();
        bytes = 0;
        generation = current;
    }
};

ReminderPageCache::ReminderPageCache()
    : m_serial(s_cacheSerial.fetch_add(1))
{
}

ReminderPageCache::Shard &ReminderPageCache::shard()
{
    // By serial, not address: a cache made where an earlier one was never sees its pages.
    thread_local QHash<int, Shard> shards;
    Shard &mine = shards[m_serial];
    const quint64 current = m_generation.load(std::memory_order_acquire);
    if (mine.generation != current)
        mine.reset(current);
    return mine;
}

bool ReminderPageCache::find(qint64 accountId, int page, quint64 stamp, qint64 now, Page *found)
{
    if (stamp == 0)
        return false;
    Shard &mine = shard();
    const auto it = mine.entries.find(qMakePair(accountId, page));
    if (it == mine.entries.end())
        return false;
    const qint64 age = now - it->builtAt;
    if (age < 0 || age >= kLifetimeSeconds || now > it->validThrough || it->stamp != stamp ||
        std::chrono::steady_clock::now() - it->builtSteady >= std::chrono::seconds(kLifetimeSeconds)) {
        mine.bytes -= it->page.body.size();
        mine.entries.erase(it);
        return false;
    }
    *found = it->page;
    return true;
}

void ReminderPageCache::insert(qint64 accountId, int page, quint64 stamp, qint64 now, qint64 validThrough,
                               Page entry)
{
    if (stamp == 0 || validThrough < now || entry.body.size() > kMaxPageBytes)
        return;
    Shard &mine = shard();
    // Entries live seconds: starting afresh when full costs one query per client.
    if (mine.bytes + entry.body.size() > kMaxShardBytes)
        mine.reset(mine.generation);
    Entry &slot = mine.entries[qMakePair(accountId, page)];
    mine.bytes -= slot.page.body.size();
    mine.bytes += entry.body.size();
    slot = Entry{std::move(entry), stamp, now, validThrough, std::chrono::steady_clock::now()};
}

void ReminderPageCache::clear()
{
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace tavlo::service
