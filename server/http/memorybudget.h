#pragma once
// A number of bytes the server may hold at once for one purpose (request bodies being read; the work of
// large requests and the replies waiting to be sent), shared by every connection and thread. Holders take
// bytes before they allocate them and give them back when they free them; what does not fit is refused or
// waits a little, so the process stays under a ceiling whatever its clients ask.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qvs {

// The answer to a request that does not fit in the server's memory budget now.
inline constexpr const char* kMsgMemoryBusy = "服务器繁忙，请稍后再试";

class MemoryBudget
{
public:
    // 0: unbounded (every take succeeds, nothing is counted against a limit).
    explicit MemoryBudget(size_t limit = 0)
        : m_limit(limit)
    {
    }
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    size_t limit() const { return m_limit; }
    size_t held() const;

    // Takes n bytes when they fit under the limit; false, taking nothing, otherwise.
    bool tryTake(size_t n);
    // As tryTake, but waits up to waitMs for others to give bytes back, as long as fewer than `maxWaiters`
    // are waiting already (a waiter holds a thread: a crowd of them would hold every worker).
    bool take(size_t n, int waitMs, int maxWaiters);
    // Counts n bytes whatever the limit: memory already in use that must be seen by later takers.
    void force(size_t n);
    void give(size_t n);

private:
    bool fits(size_t n) const { return m_limit == 0 || (n <= m_limit && m_held <= m_limit - n); }

    const size_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    size_t m_held = 0;
    int m_waiters = 0;
};

// Bytes taken from a budget for the life of a scope; nothing when the budget is null.
class BudgetHold
{
public:
    BudgetHold() = default;
    explicit BudgetHold(MemoryBudget* budget)
        : m_budget(budget)
    {
    }
    ~BudgetHold() { release(); }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

    // Takes n more bytes as MemoryBudget::take does; false (nothing more held) when they do not fit.
    bool take(size_t n, int waitMs, int maxWaiters);
    void release();
    size_t bytes() const { return m_bytes; }

private:
    MemoryBudget* m_budget = nullptr;
    size_t m_bytes = 0;
};

} // namespace qvs
