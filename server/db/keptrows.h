#pragma once
// A ledger's rows of one kind (bills, goods, stock totals) kept in memory with their texts folded for keyword
// search, so that a keyword never asked before is answered by one pass over memory instead of over the table.
//
// Every insert, change and delete of such a row leaves its id in the kind's change log (a trigger), numbered in
// commit order. A kept version is exact as of one number of that log; a reader whose snapshot holds a later
// number reads the ids of its ledger logged since, reads those rows again and gets a version of its own that
// shares every untouched chunk with the one it came from. Readers with older snapshots keep finding the older
// versions (a few are kept). When the log no longer holds what a version needs, or too much changed, the
// ledger's rows are read whole again.
//
// The rows are held in chunks by id (ids sharing id >> kChunkBits); a chunk is never changed once made, so a
// version is a list of chunk pointers. A chunk keeps its rows' search texts in one string (each row's fields
// folded, each followed by '\0'), so that a keyword runs through a chunk in one search.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "server/db/db.h"
#include "server/db/keptcounts.h"
#include "server/db/textfold.h"

namespace qvs {

// A stretch of a chunk's text.
struct TextSpan
{
    std::uint32_t off = 0;
    std::uint32_t len = 0;
};

// One field of a row's search text: folded, a NUL byte written as C0 80 (so that '\0' only ends fields), then
// the '\0' that ends it.
inline void AppendSearchField(std::string& out, std::string_view text)
{
    const size_t from = out.size();
    AppendFolded(out, text);
    if (out.find('\0', from) != std::string::npos) {
        std::string part = out.substr(from);
        out.resize(from);
        for (char c : part)
            out += c == '\0' ? std::string("\xC0\x80") : std::string(1, c);
    }
    out += '\0';
}

// A raw field (exact bytes, for order and output): its length in four bytes, then the bytes.
inline void AppendRawField(std::string& out, std::string_view text)
{
    const std::uint32_t n = std::uint32_t(text.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(text);
}

// Whether the `n` bytes at `a` and `b` agree; a keyword's few bytes are compared in place rather than by a call.
inline bool SameBytes(const char* a, const char* b, size_t n)
{
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The first place of `needle` (not empty, at least 2 bytes, no longer than `n`) in the `n` bytes at `p`, or null,
// without vector instructions.
inline const char* FindBytesPlain(const char* p, size_t n, std::string_view needle, size_t from)
{
    const size_t k = needle.size();
    for (size_t i = from; i + k <= n; ++i)
        if (p[i] == needle[0] && SameBytes(p + i, needle.data(), k))
            return p + i;
    return nullptr;
}

// The first place of `needle` (not empty) in the `n` bytes at `p`, or null. With SSE2: 16 places at a time whose
// first and last bytes both agree with the needle's, each then compared whole (a keyword's first and last bytes
// together are rare, while glibc's memmem pays a set-up on every call, and a dense keyword calls once a row).
inline const char* FindBytes(const char* p, size_t n, std::string_view needle)
{
    const size_t k = needle.size();
    if (k > n)
        return nullptr;
    if (k == 1)
        return static_cast<const char*>(std::memchr(p, needle[0], n));
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    for (; i + 16 + k - 1 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            if (SameBytes(p + i + bit + 1, needle.data() + 1, k - 2))
                return p + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    return FindBytesPlain(p, n, needle, i);
}

// Calls `hit(at)` for the places `at` of `needle` (not empty) in the `n` bytes at `p`, in order; `hit` gives the
// place to look on from (past `at`; `n` or more ends the search).
template <class Hit> void ScanBytes(const char* p, size_t n, std::string_view needle, Hit& hit)
{
    for (size_t at = 0; at < n;) {
        const char* found = FindBytes(p + at, n - at, needle);
        if (!found)
            return;
        at = hit(size_t(found - p));
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define QV_KEPT_AVX2 1
// As ScanBytes, 32 places at a time in one pass (where the processor has AVX2): a keyword found in most rows goes
// on within the same 32 bytes instead of starting a search anew for every row.
template <class Hit> __attribute__((target("avx2"))) void ScanBytesWide(const char* p, size_t n, std::string_view needle, Hit& hit)
{
    const size_t k = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[k - 1]);
    size_t i = 0;
    while (i + 32 + k - 1 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k - 1));
        unsigned mask
            = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        size_t next = i + 32;
        while (mask) {
            const size_t at = i + unsigned(__builtin_ctz(mask));
            mask &= mask - 1;
            if (k > 2 && !SameBytes(p + at + 1, needle.data() + 1, k - 2))
                continue;
            const size_t on = hit(at);
            if (on >= i + 32) {
                next = on;
                break;
            }
            mask &= ~0u << (on - i); // on > at >= i
        }
        i = next;
    }
    while (i + k <= n) {
        if (p[i] == needle[0] && SameBytes(p + i, needle.data(), k))
            i = hit(i);
        else
            ++i;
    }
}
#endif

// The first `keep` of the items offered, in the order `less`, without sorting them all: a heap of that many with
// the last of them on top, which most later items fail to beat.
template <class T, class Less> class FirstInOrder
{
public:
    FirstInOrder(size_t keep, Less less)
        : m_keep(keep)
        , m_less(less)
    {
    }
    void offer(const T& item)
    {
        if (m_heap.size() < m_keep) {
            m_heap.push_back(item);
            std::push_heap(m_heap.begin(), m_heap.end(), m_less);
        } else if (m_keep > 0 && m_less(item, m_heap.front())) {
            std::pop_heap(m_heap.begin(), m_heap.end(), m_less);
            m_heap.back() = item;
            std::push_heap(m_heap.begin(), m_heap.end(), m_less);
        }
    }
    // The items kept, in order.
    std::vector<T> take()
    {
        std::sort_heap(m_heap.begin(), m_heap.end(), m_less);
        return std::move(m_heap);
    }

private:
    size_t m_keep;
    Less m_less;
    std::vector<T> m_heap;
};

// The keyword as the search texts hold their fields.
class KeywordNeedle
{
public:
    explicit KeywordNeedle(std::string_view keyword)
    {
        std::string f;
        AppendSearchField(f, keyword);
        f.pop_back();
        m_text = std::move(f);
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

template <class Meta> struct KeptChunk
{
    std::vector<Meta> rows; // by id, ascending; Meta has `id`, `find` (search text) and `raw` (raw fields)
    std::string text; // the rows' search texts, in row order
    std::string raw; // the rows' raw fields, in row order

    KeptChunk() = default;
    KeptChunk(const KeptChunk&) = delete;
    KeptChunk& operator=(const KeptChunk&) = delete;
    ~KeptChunk() { LiveBytes() -= m_bytes; }

    // Once made: its memory trimmed to its rows and counted as live (until the chunk goes).
    void seal()
    {
        rows.shrink_to_fit();
        text.shrink_to_fit();
        raw.shrink_to_fit();
        LiveBytes() -= m_bytes;
        m_bytes = sizeof *this + rows.capacity() * sizeof(Meta) + text.capacity() + raw.capacity();
        LiveBytes() += m_bytes;
    }
    size_t bytes() const { return m_bytes; }
    // The bytes of every chunk of this kind alive anywhere: kept, or held by a request.
    static std::atomic<size_t>& LiveBytes()
    {
        static std::atomic<size_t> live { 0 };
        return live;
    }

    std::string_view findText(const Meta& m) const { return std::string_view(text).substr(m.find.off, m.find.len); }
    // Raw field `k` (from 0) of the row.
    std::string_view rawField(const Meta& m, int k) const
    {
        const char* p = raw.data() + m.raw.off;
        for (;; --k) {
            std::uint32_t n = 0;
            std::memcpy(&n, p, sizeof n);
            if (k == 0)
                return std::string_view(p + sizeof n, n);
            p += sizeof n + n;
        }
    }

    // Calls f(row) for every row of the chunk whose search text holds `needle` in one of the fields of `fields`
    // (bit k: field k, counted from 0; ~0u: any field).
    template <class F> void forEachMatch(const KeywordNeedle& needle, std::uint32_t fields, F f) const
    {
        const char* base = text.data();
        size_t row = 0;
        auto hit = [&](size_t pos) -> size_t {
            // The row holding the hit: the last whose text starts at or before it (hits are mostly close).
            while (row + 1 < rows.size() && rows[row + 1].find.off <= pos)
                ++row;
            if (row >= rows.size())
                return text.size();
            const Meta& m = rows[row];
            const size_t field = fields == ~0u ? 0 : size_t(std::count(base + m.find.off, base + pos, '\0'));
            if (field < 32 && (fields >> field & 1)) {
                f(m);
                ++row;
                return m.find.off + m.find.len; // one hit per row is enough
            }
            return pos + 1;
        };
#if defined(QV_KEPT_AVX2)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide)
            return ScanBytesWide(base, text.size(), needle.text(), hit);
#endif
        ScanBytes(base, text.size(), needle.text(), hit);
    }

private:
    size_t m_bytes = 0;
};

// One version of a ledger's kept rows of a kind: exact as of one number of its change log.
template <class Meta> struct KeptVersion
{
    std::int64_t seq = -1;
    // (id >> the kind's chunk bits, chunk), ascending.
    std::vector<std::pair<std::int64_t, std::shared_ptr<const KeptChunk<Meta>>>> chunks;
    size_t rows = 0;
    // The same number: the same rows in the same places with the same raw fields.
    std::uint64_t rowSet = 0;
    // Tells this ledger's kept rows apart from any other kept before (another file, a dropped entry).
    std::string owner;

    // The memory of its chunks and of the list of them.
    size_t bytes() const
    {
        size_t n = sizeof *this + chunks.capacity() * sizeof chunks[0];
        for (const auto& c : chunks)
            n += c.second->bytes();
        return n;
    }

    template <class F> void forEachMatch(const KeywordNeedle& needle, std::uint32_t fields, F f) const
    {
        for (const auto& entry : chunks) {
            const KeptChunk<Meta>& chunk = *entry.second;
            chunk.forEachMatch(needle, fields, [&](const Meta& m) { f(chunk, m); });
        }
    }
    template <class F> void forEachRow(F f) const
    {
        for (const auto& [no, chunk] : chunks)
            for (const Meta& m : chunk->rows)
                f(*chunk, m);
    }
};

// How a kind reads its rows and names its log. Traits gives:
//   using Meta;                     the per-row record (id, find, raw, and the kind's numbers)
//   static const char* kName;       for the cache key ("bills")
//   static const char* kLog;        the change log table (seq, ledger_id, and the id column kLogId)
//   static const char* kLogId;
//   static constexpr int kChunkBits; a chunk holds the ids sharing id >> kChunkBits: smaller chunks for rows that
//                                   change at random places (a save moves stock totals all over the ledger), so
//                                   that a version made after a change copies and keeps less
//   static const char* kSelect;     the rows' columns from their table, ending in "WHERE ledger_id = ?1";
//                                   the kept code adds " AND id = ?2" or " ORDER BY id"
//   static void read(const Stmt&, Meta&, std::string& text, std::string& raw);   appends the row's texts
//   static bool samePlace(const KeptChunk<Meta>&, const Meta&, const KeptChunk<Meta>&, const Meta&);
//                                   the row kept its raw fields (only numbers moved): groupings made from the
//                                   rows stay valid
template <class Traits> class KeptRows
{
public:
    using Meta = typename Traits::Meta;
    using Chunk = KeptChunk<Meta>;
    static constexpr int kChunkBits = Traits::kChunkBits;

    using Version = KeptVersion<Meta>;

    using Counts = KeptRowCounts;

    // The ledger's rows as of the snapshot `reader` is in (the caller holds it open across this call and its own
    // reads of the rows).
    static std::shared_ptr<const Version> Get(Db& reader, std::int64_t ledgerId)
    {
        return Instance().get(reader, ledgerId);
    }
    static Counts Stats()
    {
        Self& s = Instance();
        return { s.m_kept.load(), s.m_applied.load(), s.m_loaded.load(), Chunk::LiveBytes().load() };
    }

private:
    using Self = KeptRows<Traits>;
    // Versions kept per ledger (a snapshot begun before the newest commits needs an older one: with many
    // connections saving and searching, a search may begin a few dozen commits back), ledgers kept,
    // rows kept in all, changed rows read one by one before the whole ledger is read instead. Older versions are
    // kept only while the memory they do not share with the newest stays within a quarter of the newest's own
    // (at least kMinOlderBytes): what is kept grows with the ledger's texts, not with the saves made meanwhile.
    static constexpr size_t kMaxVersions = 32;
    static constexpr size_t kMinOlderBytes = 256 * 1024;
    static constexpr size_t kMaxLedgers = 64;
    static constexpr size_t kMaxRows = 4'000'000;
    static constexpr size_t kMaxApplied = 4096;

    struct Entry
    {
        std::mutex build;
        std::vector<std::shared_ptr<const Version>> versions; // under `build`
        std::uint64_t used = 0; // under the cache's mutex
        size_t rows = 0;
    };

    static Self& Instance()
    {
        static Self self;
        return self;
    }

    static std::string Identity(Db& reader)
    {
        // The file, and the token its schema drew when made: a file made anew at the same path is another one.
        const char* file = sqlite3_db_filename(reader.handle(), "main");
        Stmt st = reader.prepare("SELECT token FROM kept_search_identity");
        return std::string(file ? file : "") + '\n' + (st.step() ? st.text(0) : std::string());
    }

    std::shared_ptr<Entry> entry(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<Entry>& e = m_entries[key];
        if (!e)
            e = std::make_shared<Entry>();
        e->used = ++m_clock;
        return e;
    }

    // Keeps the memory bounded: the least recently used ledgers go first (a search holding one keeps its
    // version alive until it is done).
    void account(const std::string& key, size_t rows)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        it->second->rows = rows;
        for (;;) {
            size_t total = 0;
            auto lru = m_entries.end();
            for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
                total += e->second->rows;
                if (e->first != key && (lru == m_entries.end() || e->second->used < lru->second->used))
                    lru = e;
            }
            if ((total <= kMaxRows && m_entries.size() <= kMaxLedgers) || lru == m_entries.end())
                return;
            m_entries.erase(lru);
        }
    }

    std::shared_ptr<const Version> get(Db& reader, std::int64_t ledgerId)
    {
        const std::string key = Identity(reader) + '\n' + Traits::kName + '\n' + std::to_string(ledgerId);
        std::int64_t top = 0, bottom = 1;
        {
            Stmt st = reader.prepare(std::string("SELECT COALESCE((SELECT MAX(seq) FROM ") + Traits::kLog
                + "), 0), (SELECT MIN(seq) FROM " + Traits::kLog + ")");
            if (st.step()) {
                top = st.i64(0);
                bottom = st.isNull(1) ? top + 1 : st.i64(1);
            }
        }
        std::shared_ptr<Entry> e = entry(key);
        std::shared_ptr<const Version> made;
        {
            std::lock_guard<std::mutex> lock(e->build);
            std::shared_ptr<const Version> base;
            for (const auto& v : e->versions) {
                if (v->seq == top) {
                    ++m_kept;
                    return v;
                }
                if (v->seq < top && (!base || v->seq > base->seq))
                    base = v;
            }
            if (base && base->seq >= bottom - 1)
                made = apply(reader, ledgerId, *base, top);
            if (made) {
                ++m_applied;
            } else {
                made = load(reader, ledgerId, top, key);
                ++m_loaded;
            }
            e->versions.push_back(made);
            KeepWithin(e->versions);
        }
        account(key, made->rows);
        return made;
    }

    // Drops the oldest versions past kMaxVersions or past the memory they may hold besides the newest.
    static void KeepWithin(std::vector<std::shared_ptr<const Version>>& versions)
    {
        std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a->seq > b->seq; });
        const size_t budget = std::max(kMinOlderBytes, versions.front()->bytes() / 4);
        size_t older = 0;
        for (size_t k = 1; k < versions.size(); ++k) {
            // Chunks are never changed, only replaced: a chunk of this version that the next newer one does not
            // hold at its place is held by no newer version.
            const auto& mine = versions[k]->chunks;
            const auto& newer = versions[k - 1]->chunks;
            older += sizeof(Version) + mine.capacity() * sizeof mine[0];
            // Both lists ascend: one walk through them side by side.
            size_t at = 0;
            for (const auto& [no, chunk] : mine) {
                while (at < newer.size() && newer[at].first < no)
                    ++at;
                if (at == newer.size() || newer[at].first != no || newer[at].second != chunk)
                    older += chunk->bytes();
            }
            if (k >= kMaxVersions || older > budget) {
                versions.resize(k);
                return;
            }
        }
    }

    static Stmt RowsStmt(Db& reader, bool one)
    {
        return reader.prepare(std::string(Traits::kSelect) + (one ? " AND id = ?2" : " ORDER BY id"));
    }

    // Appends the row `st` stands on to `c`.
    static void Add(Chunk& c, const Stmt& st)
    {
        Meta m {};
        m.find.off = std::uint32_t(c.text.size());
        m.raw.off = std::uint32_t(c.raw.size());
        Traits::read(st, m, c.text, c.raw);
        m.find.len = std::uint32_t(c.text.size() - m.find.off);
        m.raw.len = std::uint32_t(c.raw.size() - m.raw.off);
        c.rows.push_back(std::move(m));
    }

    // Appends a row of another chunk to `c`.
    static void Copy(Chunk& c, const Chunk& from, const Meta& m)
    {
        Meta n = m;
        n.find.off = std::uint32_t(c.text.size());
        n.raw.off = std::uint32_t(c.raw.size());
        c.text.append(from.text, m.find.off, m.find.len);
        c.raw.append(from.raw, m.raw.off, m.raw.len);
        c.rows.push_back(std::move(n));
    }

    std::shared_ptr<const Version> load(Db& reader, std::int64_t ledgerId, std::int64_t top, const std::string& key)
    {
        auto v = std::make_shared<Version>();
        v->seq = top;
        v->rowSet = ++m_rowSets;
        v->owner = key + '\n' + std::to_string(v->rowSet);
        Stmt st = RowsStmt(reader, false);
        st.bind(ledgerId);
        std::shared_ptr<Chunk> chunk;
        std::int64_t chunkNo = 0;
        while (st.step()) {
            const std::int64_t no = st.i64(0) >> kChunkBits;
            if (!chunk || no != chunkNo) {
                if (chunk)
                    chunk->seal();
                chunk = std::make_shared<Chunk>();
                chunkNo = no;
                v->chunks.emplace_back(no, chunk);
            }
            Add(*chunk, st);
            ++v->rows;
        }
        if (chunk)
            chunk->seal();
        return v;
    }

    // `base` with the rows logged after it read again; null when too many changed.
    std::shared_ptr<const Version> apply(Db& reader, std::int64_t ledgerId, const Version& base, std::int64_t top)
    {
        std::vector<std::int64_t> changed;
        {
            Stmt st = reader.prepare(std::string("SELECT DISTINCT ") + Traits::kLogId + " FROM " + Traits::kLog
                + " WHERE seq > ? AND ledger_id = ? LIMIT ?");
            st.bind(base.seq, ledgerId, std::int64_t(kMaxApplied + 1));
            while (st.step())
                changed.push_back(st.i64(0));
        }
        if (changed.size() > kMaxApplied)
            return nullptr;
        std::sort(changed.begin(), changed.end());
        auto v = std::make_shared<Version>(base);
        v->seq = top;
        bool samePlaces = true;
        Stmt one = RowsStmt(reader, true);
        for (size_t i = 0; i < changed.size();) {
            const std::int64_t no = changed[i] >> kChunkBits;
            size_t j = i;
            while (j < changed.size() && (changed[j] >> kChunkBits) == no)
                ++j;
            // The chunk made again: its rows in id order, the changed ones as they read now.
            auto at = std::lower_bound(
                v->chunks.begin(), v->chunks.end(), no, [](const auto& c, std::int64_t n) { return c.first < n; });
            const Chunk* old = at != v->chunks.end() && at->first == no ? at->second.get() : nullptr;
            auto fresh = std::make_shared<Chunk>();
            size_t k = 0; // in old->rows
            const size_t oldRows = old ? old->rows.size() : 0;
            if (old) {
                fresh->rows.reserve(oldRows + (j - i));
                fresh->text.reserve(old->text.size() + old->text.size() / 8);
                fresh->raw.reserve(old->raw.size() + old->raw.size() / 8);
            }
            for (size_t c = i; c < j; ++c) {
                const std::int64_t id = changed[c];
                while (k < oldRows && old->rows[k].id < id)
                    Copy(*fresh, *old, old->rows[k++]);
                const Meta* before = k < oldRows && old->rows[k].id == id ? &old->rows[k] : nullptr;
                if (before)
                    ++k;
                one.bind(ledgerId, id);
                if (one.step()) {
                    Add(*fresh, one);
                    samePlaces = samePlaces && before && Traits::samePlace(*old, *before, *fresh, fresh->rows.back());
                } else {
                    samePlaces = samePlaces && !before;
                }
                one.reset();
            }
            while (k < oldRows)
                Copy(*fresh, *old, old->rows[k++]);
            fresh->seal();
            v->rows = v->rows - oldRows + fresh->rows.size();
            if (fresh->rows.empty()) {
                if (old)
                    v->chunks.erase(at);
            } else if (old) {
                at->second = std::move(fresh);
            } else {
                v->chunks.emplace(at, no, std::move(fresh));
            }
            i = j;
        }
        if (!samePlaces) {
            v->rowSet = ++m_rowSets;
            v->owner = base.owner.substr(0, base.owner.rfind('\n') + 1) + std::to_string(v->rowSet);
        }
        return v;
    }

    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, std::shared_ptr<Entry>> m_entries;
    std::atomic<std::uint64_t> m_rowSets { 0 };
    std::atomic<std::uint64_t> m_kept { 0 }, m_applied { 0 }, m_loaded { 0 };
};

} // namespace qvs
