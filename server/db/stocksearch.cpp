#include "server/db/stocksearch.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "server/db/db.h"
#include "server/db/keptrows.h"

namespace qvs {

namespace {

struct StockMeta
{
    std::int64_t id = 0;
    std::int64_t units = 0;
    TextSpan find; // code, name, ext1..ext5
    TextSpan raw; // code, name, spec, unit, ext1..ext5: the grouping keys in StockGroupKeyList's order
};

struct StockTraits
{
    using Meta = StockMeta;
    static constexpr const char* kName = "stock";
    static constexpr const char* kLog = "stock_changes";
    static constexpr const char* kLogId = "row_id";
    static constexpr const char* kSelect = "SELECT id, units, code, name, ext1, ext2, ext3, ext4, ext5, spec, unit "
                                           "FROM agg_stock WHERE ledger_id = ?1";
    static void read(const Stmt& st, Meta& m, std::string& text, std::string& raw)
    {
        m.id = st.i64(0);
        m.units = st.i64(1);
        for (int c = 2; c <= 8; ++c)
            AppendSearchField(text, st.text(c));
        for (int c : { 2, 3, 9, 10, 4, 5, 6, 7, 8 })
            AppendRawField(raw, st.text(c));
    }
    static bool samePlace(const KeptChunk<Meta>& a, const Meta& ma, const KeptChunk<Meta>& b, const Meta& mb)
    {
        return ma.id == mb.id
            && std::string_view(a.raw).substr(ma.raw.off, ma.raw.len)
            == std::string_view(b.raw).substr(mb.raw.off, mb.raw.len);
    }
};

using KeptStock = KeptRows<StockTraits>;
using StockChunk = KeptChunk<StockMeta>;

struct RowRef
{
    const StockChunk* chunk;
    const StockMeta* meta;
};

// The groups the totals make under one grouping: each total's group, the groups numbered in their order.
struct Grouping
{
    std::vector<std::uint32_t> groupOf; // by the totals' place in the version
    std::vector<std::uint32_t> first; // a total of each group
};

Grouping MakeGrouping(const std::vector<RowRef>& rows, const std::vector<int>& cols)
{
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        for (int c : cols) {
            const std::string_view x = rows[a].chunk->rawField(*rows[a].meta, c);
            const std::string_view y = rows[b].chunk->rawField(*rows[b].meta, c);
            if (x != y)
                return x < y;
        }
        return false;
    };
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), less);
    Grouping g;
    g.groupOf.resize(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || less(order[i - 1], order[i]))
            g.first.push_back(order[i]);
        g.groupOf[order[i]] = std::uint32_t(g.first.size() - 1);
    }
    return g;
}

// Groupings are kept per set of kept totals (the same rows in the same places) and keys: stock moves only
// change the quantities, which are summed afresh at each search.
class Groupings
{
public:
    std::shared_ptr<const Grouping> get(
        const std::string& key, const std::vector<RowRef>& rows, const std::vector<int>& cols)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_kept.find(key);
            if (it != m_kept.end()) {
                it->second.used = ++m_clock;
                return it->second.grouping;
            }
        }
        auto made = std::make_shared<const Grouping>(MakeGrouping(rows, cols));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.size() >= kMax) {
            auto oldest = m_kept.begin();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            m_kept.erase(oldest);
        }
        m_kept[key] = { made, ++m_clock };
        return made;
    }

private:
    static constexpr size_t kMax = 16;
    struct Kept
    {
        std::shared_ptr<const Grouping> grouping;
        std::uint64_t used = 0;
    };
    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, Kept> m_kept;
};

Groupings& KeptGroupings()
{
    static Groupings g;
    return g;
}

struct Matches
{
    std::shared_ptr<const KeptStock::Version> stock;
    std::vector<RowRef> rows;
    std::vector<int> cols;
    std::shared_ptr<const Grouping> grouping;
    std::vector<std::int64_t> units; // per group
    std::vector<char> matched; // per group
};

Matches MatchOnce(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword)
{
    Matches m;
    const auto& known = StockGroupKeyList();
    std::string groupingKey;
    for (const std::string& k : keys) {
        auto it = std::find(known.begin(), known.end(), k);
        if (it == known.end())
            continue;
        m.cols.push_back(int(it - known.begin()));
        groupingKey += '\n' + k;
    }
    if (m.cols.empty())
        return m;
    m.stock = KeptStock::Get(reader, ledgerId);
    const auto& stock = m.stock;
    m.rows.reserve(stock->rows);
    for (const auto& [no, chunk] : stock->chunks)
        for (const StockMeta& r : chunk->rows)
            m.rows.push_back({ chunk.get(), &r });
    m.grouping = KeptGroupings().get(stock->owner + groupingKey, m.rows, m.cols);
    const size_t groups = m.grouping->first.size();
    m.units.assign(groups, 0);
    m.matched.assign(groups, 0);
    for (size_t i = 0; i < m.rows.size(); ++i)
        m.units[m.grouping->groupOf[i]] += m.rows[i].meta->units;
    const KeywordNeedle needle(keyword);
    size_t base = 0; // the place of the chunk's first total
    for (const auto& [no, chunk] : stock->chunks) {
        chunk->forEachMatch(needle, ~0u,
            [&](const StockMeta& r) { m.matched[m.grouping->groupOf[base + size_t(&r - chunk->rows.data())]] = 1; });
        base += chunk->rows.size();
    }
    return m;
}

// The page asks the count and then the rows in one snapshot: the second call takes the first one's matches
// when the kept totals are still the same version. The rows let them go.
struct LastMatches
{
    std::string key;
    Matches matches;
};

LastMatches& Last()
{
    thread_local LastMatches last;
    return last;
}

const Matches& Match(
    Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword)
{
    std::string& lastKey = Last().key;
    Matches& last = Last().matches;
    std::string key = std::to_string(ledgerId) + '\n' + keyword;
    for (const std::string& k : keys)
        key += '\n' + k;
    if (key == lastKey && last.stock) {
        // The same version of the same file's totals as the snapshot would read now.
        const auto now = KeptStock::Get(reader, ledgerId);
        if (now == last.stock)
            return last;
    }
    last = MatchOnce(reader, ledgerId, keys, keyword);
    lastKey = std::move(key);
    return last;
}

} // namespace

StockTotals CountStockMatches(
    Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword)
{
    const Matches& m = Match(reader, ledgerId, keys, keyword);
    StockTotals t;
    for (size_t g = 0; g < m.matched.size(); ++g) {
        if (m.matched[g]) {
            ++t.total;
            t.sumUnits += m.units[g];
        }
    }
    return t;
}

std::vector<StockGroup> StockMatchRows(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys,
    const std::string& keyword, std::int64_t offset, std::int64_t limit)
{
    const Matches& m = Match(reader, ledgerId, keys, keyword);
    std::vector<StockGroup> out;
    std::int64_t n = 0;
    for (size_t g = 0; g < m.matched.size() && std::int64_t(out.size()) < limit; ++g) {
        if (!m.matched[g] || n++ < offset)
            continue;
        const RowRef& r = m.rows[m.grouping->first[g]];
        StockGroup sg;
        for (int c : m.cols)
            sg.values.emplace_back(r.chunk->rawField(*r.meta, c));
        sg.units = m.units[g];
        out.push_back(std::move(sg));
    }
    Last() = {};
    return out;
}

} // namespace qvs
