#include "server/db/searchprep.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "server/db/billmatches.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/stocksearch.h"

namespace qvs {

namespace {

// The kept rows hold at most 64 ledgers and about 4 000 000 rows of a kind; the preparation stays within them.
constexpr size_t kMaxLedgers = 64;
constexpr std::int64_t kMaxRows = 4'000'000;

void PrepareBills(Db& reader, std::int64_t ledgerId, const std::string& type)
{
    PrepareBillSearch(reader, ledgerId, type);
}
void PrepareGoods(Db& reader, std::int64_t ledgerId, const std::string&)
{
    PrepareGoodsSearch(reader, ledgerId);
}
void PrepareCompanies(Db& reader, std::int64_t ledgerId, const std::string&)
{
    PrepareCompanySearch(reader, ledgerId);
}
void PrepareStock(Db& reader, std::int64_t ledgerId, const std::string&)
{
    PrepareStockSearch(reader, ledgerId);
}

} // namespace

SearchPreparation::SearchPreparation(Database& db)
    : m_db(db)
{
    plan();
    if (m_pieces.empty())
        return;
    // A few threads: the pieces of the largest ledger are read side by side, while most processors stay free
    // for the requests.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    for (unsigned i = 0; i < threads && i < m_pieces.size(); ++i)
        m_threads.emplace_back([this] { work(); });
}

SearchPreparation::~SearchPreparation()
{
    m_stop = true;
    for (std::thread& t : m_threads)
        t.join();
}

void SearchPreparation::plan()
{
    // The largest ledgers first, by their bills and goods, from the kept counts (small tables).
    std::vector<std::pair<std::int64_t, std::int64_t>> ledgers; // id, bills + goods
    {
        Database::Reader r = m_db.read();
        Stmt st = r->prepare("SELECT ledger_id, SUM(n) FROM (SELECT ledger_id, bills AS n FROM agg_bill_day UNION ALL "
                             "SELECT ledger_id, n FROM agg_catalog WHERE kind = 'goods') GROUP BY ledger_id "
                             "ORDER BY 2 DESC, 1");
        std::int64_t rows = 0;
        while (st.step() && ledgers.size() < kMaxLedgers) {
            rows += st.i64(1);
            if (rows > kMaxRows)
                break;
            ledgers.emplace_back(st.i64(0), st.i64(1));
        }
    }
    for (const auto& [ledger, rows] : ledgers) {
        // The stock totals take the longest (read, then grouped): they go first.
        m_pieces.push_back({ ledger, &PrepareStock, "stock" });
        m_pieces.push_back({ ledger, &PrepareGoods, "goods" });
        m_pieces.push_back({ ledger, &PrepareCompanies, "companies" });
        for (const std::string& type : BillSearchTypes())
            m_pieces.push_back({ ledger, &PrepareBills, type });
    }
    m_ledgers = ledgers.size();
}

void SearchPreparation::work()
{
    for (;;) {
        size_t k = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || m_next == m_pieces.size())
                return;
            k = m_next++;
        }
        const Piece& p = m_pieces[k];
        bool ok = true;
        try {
            Database::Reader r = m_db.read();
            ReadSnapshot snapshot(*r);
            p.prepare(*r, p.ledgerId, p.what);
        } catch (const std::exception& e) {
            // Nothing is lost: the first search of that list reads it instead.
            std::fprintf(stderr, "quorvane-server: reading ledger %lld's %s for keyword search failed: %s\n",
                static_cast<long long>(p.ledgerId), p.what.c_str(), e.what());
            ok = false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(ok ? m_done : m_failed);
        m_changed.notify_all();
    }
}

bool SearchPreparation::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return finished(); });
}

SearchPreparation::Progress SearchPreparation::progress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return { m_ledgers, m_pieces.size(), m_done, m_failed };
}

} // namespace qvs
