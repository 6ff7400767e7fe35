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
    // A save moves the totals of goods anywhere in the ledger: small chunks, so that each version copies little.
    static constexpr int kChunkBits = 7;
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

// The order of two totals' groups: their texts of `cols` in turn, bytewise.
int CompareKeys(const RowRef& a, const RowRef& b, const std::vector<int>& cols)
{
    for (int c : cols) {
        if (const int d = a.chunk->rawField(*a.meta, c).compare(b.chunk->rawField(*b.meta, c)))
            return d;
    }
    return 0;
}

Grouping MakeGrouping(const std::vector<RowRef>& rows, const std::vector<int>& cols)
{
    auto less = [&](std::uint32_t a, std::uint32_t b) { return CompareKeys(rows[a], rows[b], cols) < 0; };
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

// Each group's quantity, in blocks that versions share: a version moved by a few totals copies the blocks of
// their groups, not the quantities of every group.
class GroupUnits
{
public:
    void assign(size_t groups)
    {
        m_size = groups;
        m_blocks.clear();
        for (size_t at = 0; at < groups; at += kBlock)
            m_blocks.push_back(std::make_shared<Block>(std::min(kBlock, groups - at), 0));
    }
    size_t size() const { return m_size; }
    std::int64_t operator[](size_t group) const { return (*m_blocks[group / kBlock])[group % kBlock]; }
    // Only on a block of this version's own (assign, or own() since it was shared).
    void add(size_t group, std::int64_t units) { (*m_blocks[group / kBlock])[group % kBlock] += units; }
    // Makes the block of `group` this version's own, once: `owned` marks those done.
    void own(size_t group, std::vector<char>& owned)
    {
        const size_t b = group / kBlock;
        if (owned.empty())
            owned.assign(m_blocks.size(), 0);
        if (!owned[b]) {
            m_blocks[b] = std::make_shared<Block>(*m_blocks[b]);
            owned[b] = 1;
        }
    }

private:
    static constexpr size_t kBlock = 1024;
    using Block = std::vector<std::int64_t>;
    std::vector<std::shared_ptr<Block>> m_blocks;
    size_t m_size = 0;
};

// A version of the kept totals summed under one grouping: the grouping (shared by every version whose totals
// are the same rows in the same places), where each chunk's totals begin, and each group's quantity.
struct GroupSums
{
    std::shared_ptr<const KeptStock::Version> stock;
    std::shared_ptr<const Grouping> grouping;
    std::vector<size_t> starts; // the place of each chunk's first total
    GroupUnits units; // per group
    std::int64_t sumUnits = 0; // over every group

    // The total at a place in the version.
    RowRef at(size_t place) const
    {
        const size_t c = size_t(std::upper_bound(starts.begin(), starts.end(), place) - starts.begin()) - 1;
        const StockChunk* chunk = stock->chunks[c].second.get();
        return { chunk, &chunk->rows[place - starts[c]] };
    }
};

// Group sums are kept per ledger and grouping for the latest versions of the totals. A stock move makes a version
// that shares every untouched chunk with the one before, so its sums are the kept ones moved by the totals of the
// chunks made again, not every total added up anew; a total added or deleted (a new goods, its last line gone)
// places the totals of those chunks among the kept groups instead of sorting every total again.
class KeptGroupSums
{
public:
    std::shared_ptr<const GroupSums> get(
        const std::string& groupingKey, std::shared_ptr<const KeptStock::Version> stock, const std::vector<int>& cols)
    {
        // Per ledger (the owner without the number of its row set) and grouping.
        const std::string key = stock->owner.substr(0, stock->owner.rfind('\n')) + groupingKey;
        std::shared_ptr<const GroupSums> base;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_kept.find(key);
            if (it != m_kept.end()) {
                it->second.used = ++m_clock;
                for (const auto& s : it->second.sums) {
                    if (s->stock == stock)
                        return s;
                    if (!base || Closer(*s, *base, stock->seq))
                        base = s;
                }
            }
        }
        auto made = std::make_shared<GroupSums>();
        made->stock = stock;
        made->starts.reserve(stock->chunks.size());
        size_t place = 0;
        for (const auto& [no, chunk] : stock->chunks) {
            made->starts.push_back(place);
            place += chunk->rows.size();
        }
        if (base && base->stock->rowSet == stock->rowSet && MoveFrom(*base, *made)) {
            // the same totals in the same places: only quantities moved
        } else if (base) {
            RegroupFrom(*base, *made, cols);
        } else {
            std::vector<RowRef> rows;
            rows.reserve(stock->rows);
            for (const auto& [no, chunk] : stock->chunks)
                for (const StockMeta& r : chunk->rows)
                    rows.push_back({ chunk.get(), &r });
            made->grouping = std::make_shared<const Grouping>(MakeGrouping(rows, cols));
            made->units.assign(made->grouping->first.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                made->units.add(made->grouping->groupOf[i], rows[i].meta->units);
                made->sumUnits += rows[i].meta->units;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Kept& k = m_kept[key];
        k.used = ++m_clock;
        k.rows = stock->rows;
        k.sums.push_back(made);
        if (k.sums.size() > kMaxVersions)
            k.sums.erase(std::min_element(k.sums.begin(), k.sums.end(),
                [](const auto& a, const auto& b) { return a->stock->seq < b->stock->seq; }));
        // The least recently asked groupings go first, past as many as the ledgers whose totals are kept or past
        // the totals kept in all (a grouping holds a few bytes per total).
        for (;;) {
            size_t rows = 0;
            auto oldest = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                rows += it->second.rows;
                if (it->first != key && (oldest == m_kept.end() || it->second.used < oldest->second.used))
                    oldest = it;
            }
            if ((m_kept.size() <= kMaxGroupings && rows <= kMaxRows) || oldest == m_kept.end())
                break;
            m_kept.erase(oldest);
        }
        return made;
    }

private:
    // The stock page of every ledger reads its grouping: as many as keptrows.h keeps ledgers of, and as many
    // totals in all.
    static constexpr size_t kMaxGroupings = 64;
    static constexpr size_t kMaxRows = 4'000'000;
    static constexpr size_t kMaxVersions = 2; // per grouping
    struct Kept
    {
        std::vector<std::shared_ptr<const GroupSums>> sums;
        std::uint64_t used = 0;
        size_t rows = 0; // the totals of its latest version
    };

    // The kept sums nearer to the version `seq`: the latest at or before it, else the earliest after it.
    static bool Closer(const GroupSums& a, const GroupSums& b, std::int64_t seq)
    {
        const std::int64_t x = a.stock->seq, y = b.stock->seq;
        if ((x <= seq) != (y <= seq))
            return x <= seq;
        return x <= seq ? x > y : x < y;
    }

    // `to`'s sums as `from`'s moved by the totals of the chunks that differ; false (nothing set) when the two
    // versions do not hold the same chunks in the same places.
    static bool MoveFrom(const GroupSums& from, GroupSums& to)
    {
        const auto& a = from.stock->chunks;
        const auto& b = to.stock->chunks;
        if (a.size() != b.size() || from.stock->rows != to.stock->rows)
            return false;
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c].first != b[c].first || a[c].second->rows.size() != b[c].second->rows.size())
                return false;
        to.grouping = from.grouping;
        to.units = from.units;
        to.sumUnits = from.sumUnits;
        std::vector<char> owned;
        for (size_t c = 0; c < a.size(); ++c) {
            if (a[c].second == b[c].second)
                continue;
            const auto& before = a[c].second->rows;
            const auto& now = b[c].second->rows;
            for (size_t r = 0; r < now.size(); ++r) {
                if (now[r].units == before[r].units)
                    continue;
                const size_t g = to.grouping->groupOf[to.starts[c] + r];
                to.units.own(g, owned);
                to.units.add(g, now[r].units - before[r].units);
                to.sumUnits += now[r].units - before[r].units;
            }
        }
        return true;
    }

    // `to`'s grouping and sums from `from`'s, whose totals differ by some added, deleted or changed: the totals of
    // every chunk both versions hold keep their groups, every other total finds its group among `from`'s by its
    // keys (a new group when none has them), and a group left without totals goes. Costs a pass over the totals
    // and a search per total of the chunks made again, not a sort of them all.
    static void RegroupFrom(const GroupSums& from, GroupSums& to, const std::vector<int>& cols)
    {
        constexpr std::uint32_t kNone = ~0u;
        const Grouping& old = *from.grouping;
        const size_t oldGroups = old.first.size();
        std::vector<std::uint32_t> oldOf(to.stock->rows, kNone); // the old group of each total that has one
        std::vector<std::uint32_t> alive(oldGroups, 0); // totals left in each old group
        std::vector<std::uint32_t> fresh; // the places of the totals of no old group
        auto oldKey = [&](size_t g) { return from.at(old.first[g]); };
        const auto& a = from.stock->chunks;
        const auto& b = to.stock->chunks;
        size_t ca = 0;
        for (size_t cb = 0; cb < b.size(); ++cb) {
            while (ca < a.size() && a[ca].first < b[cb].first)
                ++ca;
            const StockChunk& chunk = *b[cb].second;
            const size_t at = to.starts[cb];
            const bool same = ca < a.size() && a[ca].second == b[cb].second;
            for (size_t r = 0; r < chunk.rows.size(); ++r) {
                std::uint32_t g = kNone;
                if (same) {
                    g = old.groupOf[from.starts[ca] + r];
                } else {
                    const RowRef row { &chunk, &chunk.rows[r] };
                    size_t lo = 0, hi = oldGroups;
                    while (lo < hi) {
                        const size_t mid = lo + (hi - lo) / 2;
                        if (CompareKeys(oldKey(mid), row, cols) < 0)
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    if (lo < oldGroups && CompareKeys(oldKey(lo), row, cols) == 0)
                        g = std::uint32_t(lo);
                }
                if (g == kNone) {
                    fresh.push_back(std::uint32_t(at + r));
                } else {
                    oldOf[at + r] = g;
                    ++alive[g];
                }
            }
        }
        std::sort(fresh.begin(), fresh.end(),
            [&](std::uint32_t x, std::uint32_t y) { return CompareKeys(to.at(x), to.at(y), cols) < 0; });
        // The groups numbered in order: the old ones that kept a total, and the new keys each before the first old
        // group that sorts after it.
        std::vector<std::uint32_t> oldToNew(oldGroups, kNone), freshGroup(fresh.size());
        std::uint32_t next = 0;
        size_t f = 0;
        for (size_t g = 0; g <= oldGroups; ++g) {
            for (; f < fresh.size() && (g == oldGroups || CompareKeys(to.at(fresh[f]), oldKey(g), cols) < 0); ++f)
                freshGroup[f] = f > 0 && CompareKeys(to.at(fresh[f - 1]), to.at(fresh[f]), cols) == 0
                    ? freshGroup[f - 1]
                    : next++;
            if (g < oldGroups && alive[g])
                oldToNew[g] = next++;
        }
        auto made = std::make_shared<Grouping>();
        made->groupOf.resize(oldOf.size());
        for (size_t p = 0; p < oldOf.size(); ++p)
            if (oldOf[p] != kNone)
                made->groupOf[p] = oldToNew[oldOf[p]];
        for (size_t i = 0; i < fresh.size(); ++i)
            made->groupOf[fresh[i]] = freshGroup[i];
        made->first.assign(next, kNone);
        for (size_t p = 0; p < made->groupOf.size(); ++p)
            if (made->first[made->groupOf[p]] == kNone)
                made->first[made->groupOf[p]] = std::uint32_t(p);
        to.units.assign(next);
        to.sumUnits = 0;
        for (size_t cb = 0; cb < b.size(); ++cb) {
            const auto& rows = b[cb].second->rows;
            for (size_t r = 0; r < rows.size(); ++r) {
                to.units.add(made->groupOf[to.starts[cb] + r], rows[r].units);
                to.sumUnits += rows[r].units;
            }
        }
        to.grouping = std::move(made);
    }

    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, Kept> m_kept;
};

KeptGroupSums& KeptSums()
{
    static KeptGroupSums s;
    return s;
}

struct Matches
{
    std::vector<int> cols;
    std::shared_ptr<const GroupSums> sums;
    std::vector<char> matched; // per group
};

// The ledger's kept totals summed under the grouping of `keys` (known keys only; none: no sums).
Matches Grouped(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys)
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
    if (!m.cols.empty())
        m.sums = KeptSums().get(groupingKey, KeptStock::Get(reader, ledgerId), m.cols);
    return m;
}

Matches MatchOnce(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword)
{
    Matches m = Grouped(reader, ledgerId, keys);
    if (!m.sums)
        return m;
    const GroupSums& sums = *m.sums;
    m.matched.assign(sums.units.size(), 0);
    const KeywordNeedle needle(keyword);
    const auto& chunks = sums.stock->chunks;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const StockChunk& chunk = *chunks[c].second;
        const std::uint32_t* groupOf = sums.grouping->groupOf.data() + sums.starts[c];
        chunk.forEachMatch(needle, ~0u, [&](const StockMeta& r) { m.matched[groupOf[&r - chunk.rows.data()]] = 1; });
    }
    return m;
}

} // namespace

void PrepareStockSearch(Db& reader, std::int64_t ledgerId)
{
    Grouped(reader, ledgerId, ReadStockGroup(reader, ledgerId));
}

KeptRowCounts KeptStockStats()
{
    return KeptStock::Stats();
}

namespace {

// Group `g` of the grouping as a row of the page: its keys' texts and its quantity.
StockGroup GroupRow(const Matches& m, size_t g)
{
    const RowRef r = m.sums->at(m.sums->grouping->first[g]);
    StockGroup sg;
    for (int c : m.cols)
        sg.values.emplace_back(r.chunk->rawField(*r.meta, c));
    sg.units = m.sums->units[g];
    return sg;
}

} // namespace

StockPage StockMatchPage(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys,
    const std::string& keyword, std::int64_t offset, std::int64_t limit)
{
    const Matches m = MatchOnce(reader, ledgerId, keys, keyword);
    StockPage page;
    for (size_t g = 0; g < m.matched.size(); ++g) {
        if (!m.matched[g])
            continue;
        if (page.total++ >= offset && std::int64_t(page.rows.size()) < limit)
            page.rows.push_back(GroupRow(m, g));
        page.sumUnits += m.sums->units[g];
    }
    return page;
}

StockPage StockGroupsPage(
    Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, std::int64_t offset, std::int64_t limit)
{
    const Matches m = Grouped(reader, ledgerId, keys);
    StockPage page;
    if (!m.sums)
        return page;
    page.total = std::int64_t(m.sums->units.size());
    page.sumUnits = m.sums->sumUnits;
    for (std::int64_t g = std::max<std::int64_t>(offset, 0); g < page.total && std::int64_t(page.rows.size()) < limit;
         ++g)
        page.rows.push_back(GroupRow(m, size_t(g)));
    return page;
}

} // namespace qvs
