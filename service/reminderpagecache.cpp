#include "reminderpagecache.h"

namespace tavlo::service {

namespace {
// Pages of large records are not kept, and the whole cache stays small.
constexpr size_t kMaxPageBytes = 64 * 1024;
constexpr size_t kMaxBytes = 16 * 1024 * 1024;
} // namespace

bool ReminderPageCache::find(qint64 accountId, int page, quint64 stamp, qint64 now, Page *found)
{
    if (stamp == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(Key(accountId, page));
    if (it == m_entries.end())
        return false;
    const qint64 age = now - it->builtAt;
    if (age < 0 || age >= kLifetimeSeconds || now > it->validThrough || it->stamp != stamp ||
        std::chrono::steady_clock::now() - it->builtSteady >= std::chrono::seconds(kLifetimeSeconds)) {
        m_bytes -= it->page.body.size();
        m_entries.erase(it);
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
    std::lock_guard<std::mutex> lock(m_mutex);
    // Entries live seconds: starting afresh when full costs one query per client.
    if (m_bytes + entry.body.size() > kMaxBytes) {
        m_entries.clear();
        m_bytes = 0;
    }
    Entry &slot = m_entries[Key(accountId, page)];
    m_bytes -= slot.page.body.size();
    m_bytes += entry.body.size();
    slot = Entry{std::move(entry), stamp, now, validThrough, std::chrono::steady_clock::now()};
}

void ReminderPageCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

} // namespace tavlo::service
