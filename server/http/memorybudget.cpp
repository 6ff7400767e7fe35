/*
 * Counts the bytes held against a limit under one mutex; give() wakes the callers waiting in
 * take() once the lock is let go, and BudgetHold adds up what it took so it can hand all of it
 * back in one give().
 */
#include "server/http/memorybudget.h"

#include <chrono>

namespace qvs {

size_t MemoryBudget::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

bool MemoryBudget::tryTake(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!fits(n))
        return false;
    m_held += n;
    return true;
}

bool MemoryBudget::take(size_t n, int waitMs, int maxWaiters)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!fits(n)) {
        // More than the whole budget never fits: do not wait for it.
        if (n > m_limit || waitMs <= 0 || m_waiters >= maxWaiters)
            return false;
        ++m_waiters;
        // The predicate is checked again on every wake; false means the wait ran out and the bytes
        // still do not fit.
        const bool room = m_freed.wait_for(lock, std::chrono::milliseconds(waitMs), [this, n] { return fits(n); });
        --m_waiters;
        if (!room)
            return false;
    }
    m_held += n;
    return true;
}

void MemoryBudget::force(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held += n;
}

void MemoryBudget::give(size_t n)
{
    if (n == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clamped at zero, so giving back more than is held never wraps around.
        m_held = n < m_held ? m_held - n : 0;
    }
    m_freed.notify_all();
}

bool BudgetHold::take(size_t n, int waitMs, int maxWaiters)
{
    // A null budget or zero bytes succeeds and holds nothing.
    if (!m_budget || n == 0)
        return true;
    if (!m_budget->take(n, waitMs, maxWaiters))
        return false;
    m_bytes += n;
    return true;
}

void BudgetHold::release()
{
    if (m_budget)
        m_budget->give(m_bytes);
    // Zeroed so the destructor, after an earlier release(), gives nothing back a second time.
    m_bytes = 0;
}

} // namespace qvs
