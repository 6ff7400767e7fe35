#pragma once
// The memory keyword search keeps (keptrows.h) read at start-up, so that the first search of a list after a start
// costs what any other does: the bills of each type, the goods and the stock totals with their grouping, of the
// largest ledgers first, within the bounds of what is kept. It runs on threads of its own while the server
// answers; a search meanwhile waits for, or shares, what is being read for its ledger, and stays exact.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvs {

class Database;
class Db;

class SearchPreparation
{
public:
    // Starts reading; the work still waiting is dropped when the object goes (the pieces begun are finished).
    explicit SearchPreparation(Database& db);
    ~SearchPreparation();
    SearchPreparation(const SearchPreparation&) = delete;
    SearchPreparation& operator=(const SearchPreparation&) = delete;

    // Waits at most `limit` for every piece; true when all are done.
    bool waitFor(std::chrono::milliseconds limit);

    struct Progress
    {
        size_t ledgers = 0; // chosen
        size_t pieces = 0, done = 0, failed = 0;
    };
    Progress progress() const;

private:
    struct Piece
    {
        std::int64_t ledgerId;
        void (*prepare)(Db& reader, std::int64_t ledgerId, const std::string& what);
        std::string what;
    };
    void plan();
    void work();
    bool finished() const { return m_done + m_failed == m_pieces.size(); }

    Database& m_db;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Piece> m_pieces; // planned before the threads start
    size_t m_next = 0, m_done = 0, m_failed = 0, m_ledgers = 0;
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

} // namespace qvs
