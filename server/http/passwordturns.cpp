#include "server/http/passwordturns.h"

#include <chrono>

#include "server/db/passwords.h"
#include "server/http/workerwait.h"

namespace qvs {

namespace {
// Addresses remembered for the order of turns; beyond it they start afresh.
constexpr size_t kMaxRemembered = 4096;
} // namespace

std::int64_t PasswordTurns::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PasswordTurns& PasswordTurns::Global()
{
    static PasswordTurns* turns = new PasswordTurns(PasswordWorkRunning());
    return *turns;
}

PasswordTurns::PasswordTurns(unsigned running)
    : m_running(running ? running : 1)
{
}

std::int64_t PasswordTurns::expectedWaitMs(size_t ahead) const
{
    // Turns go out m_running at a time; this one starts once `ahead` and the turns held now have made room.
    return static_cast<std::int64_t>(static_cast<double>(ahead + 1) * m_avgTurnMs / m_running);
}

bool PasswordTurns::acquire(const PasswordTurn& turn)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held < m_running && m_waiting.empty()) {
        ++m_held;
        noteServed(turn.addressKey);
        return true;
    }
    // Served before this one: every waiter of its priority or above (of its own priority some come after it
    // by the share of addresses, but the estimate need not be exact).
    size_t ahead = 0;
    for (const Waiter* w : m_waiting)
        if (w->turn->priority >= turn.priority)
            ++ahead;
    if (m_waiting.size() >= kMaxWaiting || expectedWaitMs(ahead) > m_budgetMs)
        return false;
    Waiter me { &turn, ++m_seq };
    auto it = m_waiting.insert(m_waiting.end(), &me);
    // Taken in by the estimate, it waits longer rather than be refused when the turns slow down meanwhile
    // (a processor taken by other work): refused after all that waiting would be the worst answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * m_budgetMs);
    WorkerWait wait;
    while (!me.granted) {
        if (m_granted.wait_until(lock, deadline) == std::cv_status::timeout && !me.granted) {
            m_waiting.erase(it);
            return false;
        }
    }
    return true;
}

void PasswordTurns::release(std::int64_t heldMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_held;
        m_avgTurnMs = 0.8 * m_avgTurnMs + 0.2 * static_cast<double>(heldMs);
        grantNext();
    }
    m_granted.notify_all();
}

void PasswordTurns::grantNext()
{
    while (m_held < m_running && !m_waiting.empty()) {
        // The highest priority; among those the address served longest ago (one address cannot take every
        // turn); then the one that came first.
        auto best = m_waiting.end();
        std::uint64_t bestServed = 0;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            auto served = m_lastServed.find((*it)->turn->addressKey);
            const std::uint64_t s = served == m_lastServed.end() ? 0 : served->second;
            if (best == m_waiting.end() || (*it)->turn->priority > (*best)->turn->priority
                || ((*it)->turn->priority == (*best)->turn->priority && s < bestServed)) {
                best = it;
                bestServed = s;
            }
        }
        Waiter* w = *best;
        m_waiting.erase(best);
        w->granted = true;
        ++m_held;
        noteServed(w->turn->addressKey);
    }
}

void PasswordTurns::noteServed(const std::string& addressKey)
{
    if (m_lastServed.size() >= kMaxRemembered)
        m_lastServed.clear();
    m_lastServed[addressKey] = ++m_turns;
}

size_t PasswordTurns::waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

void PasswordTurns::setWaitBudgetMs(std::int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budgetMs = ms < 0 ? kWaitBudgetMs : ms;
}

PasswordTicket::PasswordTicket()
    : PasswordTicket(PasswordTurn {})
{
}

PasswordTicket::PasswordTicket(PasswordTurn turn)
{
    m_held = PasswordTurns::Global().acquire(turn);
    m_since = PasswordTurns::NowMs();
}

PasswordTicket::~PasswordTicket()
{
    if (m_held)
        PasswordTurns::Global().release(PasswordTurns::NowMs() - m_since);
}

} // namespace qvs
