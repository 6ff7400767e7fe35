#pragma once
// Results of list queries that read every row of a kind (every company's debt, reconciliation with a keyword),
// kept while no commit has happened since they were read: paging through a list, or many users opening it,
// reads them once per change. A result is computed outside the lock; two requests that miss at once both
// compute, and either result is right.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/db/db.h"

namespace qvs {

template <class T> class ListCache
{
public:
    explicit ListCache(size_t maxEntries = 32)
        : m_max(maxEntries)
    {
    }

    // The result for `key` in `db` as of `state`, computed by make() when none is kept for it. Best, `state` is
    // a version of what make() reads, read inside the caller's snapshot (a change log's last entry): it then
    // follows every writer of the file, and `keep` is true. Database::commits counts only this server's
    // commits and is raised after each one: read before the snapshot begins, it may be one behind what the
    // snapshot holds.
    template <class Make>
    std::shared_ptr<const T> get(const Database& db, const std::string& key, std::uint64_t state, bool keep, Make make)
    {
        const std::string fullKey = std::to_string(db.instance()) + '\n' + key;
        if (keep) {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(fullKey);
            if (it != m_entries.end() && it->second.state == state) {
                it->second.used = ++m_clock;
                return it->second.value;
            }
        }
        std::shared_ptr<const T> value = std::make_shared<const T>(make());
        if (!keep)
            return value;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= m_max && !m_entries.count(fullKey)) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            m_entries.erase(oldest);
        }
        m_entries[fullKey] = Entry { state, ++m_clock, value };
        return value;
    }

private:
    struct Entry
    {
        std::uint64_t state = 0;
        std::uint64_t used = 0;
        std::shared_ptr<const T> value;
    };
    size_t m_max;
    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace qvs
