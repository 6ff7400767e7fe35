#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace qvs {

// Saves with the same (ledger, key) run one after another, so a repeat sent while the first is still
// running waits for it and then finds its reply.
class SaveKeyLocks
{
public:
    class Hold
    {
    public:
        Hold(SaveKeyLocks& owner, std::pair<std::int64_t, std::string> key);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        SaveKeyLocks& m_owner;
        std::pair<std::int64_t, std::string> m_key;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::pair<std::int64_t, std::string>> m_busy;
};

} // namespace qvs
