#include "server/db/goodsstore.h"

#include <algorithm>
#include <cstdio>

#include "core/numfmt.h"
#include "server/db/catalogquery.h"
#include "server/db/db.h"
#include "server/db/keptrows.h"
#include "server/db/settings.h"

namespace qvs {

namespace {

constexpr const char* kGoodsColumns = "id, code, name, spec, unit, category, barcode, cost_price, sale_price, remark, "
                                      "ext1, ext2, ext3, ext4, ext5, status";

qv::Json GoodsJson(const Stmt& st)
{
    qv::Json g = qv::Json::object();
    g["id"] = st.i64(0);
    g["code"] = st.text(1);
    g["name"] = st.text(2);
    g["spec"] = st.text(3);
    g["unit"] = st.text(4);
    g["category"] = st.text(5);
    g["barcode"] = st.text(6);
    g["cost_price"] = qv::RoundDec(4, st.f64(7));
    g["sale_price"] = qv::RoundDec(4, st.f64(8));
    g["remark"] = st.text(9);
    for (int i = 0; i < 5; ++i)
        g["ext" + std::to_string(i + 1)] = st.text(10 + i);
    g["status"] = st.i64(15);
    return g;
}

const CatalogTable kGoods { "goods", kGoodsColumns, 16, "code, id", GoodsJson };

std::string EscapeLike(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string LikeContains(std::string_view keyword)
{
    return "%" + EscapeLike(keyword) + "%";
}

namespace {

// The first 8 bytes of a text as a number that orders like them (missing bytes as 0): two texts whose heads
// differ order as their heads; equal heads say nothing.
std::uint64_t TextHead(std::string_view s)
{
    std::uint64_t h = 0;
    for (size_t i = 0; i < 8; ++i)
        h = h << 8 | (i < s.size() ? std::uint8_t(s[i]) : 0u);
    return h;
}

struct GoodsMeta
{
    std::int64_t id = 0;
    TextSpan find; // code, name, spec, barcode
    TextSpan raw; // code and name with ASCII letters in lower case
    // Of the raw code and name: their heads and lengths, which settle most comparisons without reading them.
    std::uint64_t codeHead = 0, nameHead = 0;
    std::uint32_t codeLen = 0, nameLen = 0;
};

struct GoodsTraits
{
    using Meta = GoodsMeta;
    static constexpr const char* kName = "goods";
    static constexpr const char* kLog = "goods_changes";
    static constexpr const char* kLogId = "goods_id";
    static constexpr int kChunkBits = 8;
    static constexpr const char* kSelect = "SELECT id, code, name, spec, barcode FROM goods WHERE ledger_id = ?1";
    static void read(const Stmt& st, Meta& m, std::string& text, std::string& raw)
    {
        m.id = st.i64(0);
        for (int c : { 1, 2, 3, 4 })
            AppendSearchField(text, st.text(c));
        const std::string code = AsciiLower(st.text(1)), name = AsciiLower(st.text(2));
        AppendRawField(raw, code);
        AppendRawField(raw, name);
        m.codeHead = TextHead(code);
        m.nameHead = TextHead(name);
        m.codeLen = std::uint32_t(code.size());
        m.nameLen = std::uint32_t(name.size());
    }
    static bool samePlace(const KeptChunk<Meta>&, const Meta&, const KeptChunk<Meta>&, const Meta&) { return false; }
};

using KeptGoods = KeptRows<GoodsTraits>;

// The search fields of the picker (code, name, spec) and of the page (code, name, barcode).
constexpr std::uint32_t kPickFields = 0b0111;
constexpr std::uint32_t kPageFields = 0b1011;

struct FoundGoods
{
    int rank;
    const KeptChunk<GoodsMeta>* chunk;
    const GoodsMeta* meta;
    std::string_view code() const { return chunk->rawField(*meta, 0); } // lower case
};

// The codes are read only when their heads are the same.
bool InCodeOrder(const FoundGoods& a, const FoundGoods& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.meta->codeHead != b.meta->codeHead)
        return a.meta->codeHead < b.meta->codeHead;
    const std::string_view ca = a.code(), cb = b.code();
    return ca != cb ? ca < cb : a.meta->id < b.meta->id;
}

// A raw field (its head and length given) against a keyword in lower case (its head given): equal, or begins
// with it.
struct LowKeyword
{
    std::string_view text;
    std::uint64_t head;
    bool equals(std::string_view field, std::uint64_t fieldHead, std::uint32_t fieldLen) const
    {
        if (fieldLen != text.size() || fieldHead != head)
            return false;
        return text.size() <= 8 || field == text;
    }
    bool begins(std::string_view field, std::uint64_t fieldHead, std::uint32_t fieldLen) const
    {
        if (fieldLen < text.size())
            return false;
        if (text.size() <= 8)
            return fieldHead >> (64 - 8 * text.size()) == head >> (64 - 8 * text.size());
        return field.substr(0, text.size()) == text;
    }
};

// The ids of [offset, offset + limit) of the goods holding `keyword` in `fields`, by rank (when `ranked`: an
// equal code, an equal name, a code, a name beginning with the keyword, then the rest), code and id; the number
// of matches in `total`.
std::vector<std::int64_t> MatchGoods(Db& reader, std::int64_t ledgerId, std::string_view keyword, std::uint32_t fields,
    bool ranked, std::int64_t offset, std::int64_t limit, std::int64_t* total)
{
    const auto goods = KeptGoods::Get(reader, ledgerId);
    const KeywordNeedle needle(keyword);
    const std::string low = AsciiLower(keyword);
    const LowKeyword key { low, TextHead(low) };
    if (offset < 0 || limit <= 0)
        offset = limit = 0;
    FirstInOrder<FoundGoods, decltype(&InCodeOrder)> first(size_t(offset + limit), &InCodeOrder);
    std::int64_t matches = 0;
    goods->forEachMatch(needle, fields, [&](const KeptChunk<GoodsMeta>& c, const GoodsMeta& m) {
        int rank = 0;
        if (ranked) {
            // Code and name are read only when their heads and lengths cannot tell.
            auto code = [&] { return key.text.size() <= 8 ? std::string_view() : c.rawField(m, 0); };
            auto name = [&] { return key.text.size() <= 8 ? std::string_view() : c.rawField(m, 1); };
            rank = key.equals(code(), m.codeHead, m.codeLen)  ? 0
                : key.equals(name(), m.nameHead, m.nameLen)   ? 1
                : key.begins(code(), m.codeHead, m.codeLen)   ? 2
                : key.begins(name(), m.nameHead, m.nameLen)   ? 3
                                                              : 4;
        }
        ++matches;
        first.offer({ rank, &c, &m });
    });
    if (total)
        *total = matches;
    const std::vector<FoundGoods> found = first.take();
    std::vector<std::int64_t> ids;
    for (size_t i = size_t(offset); i < found.size(); ++i)
        ids.push_back(found[i].meta->id);
    return ids;
}

} // namespace

qv::Json PickGoods(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit)
{
    if (keyword.empty()) // every goods by code: no clause of the keyword is needed
        return PickRows(db, kGoods, ledgerId, limit);
    limit = limit <= 0 ? kPickLimitDefault : std::min(limit, kPickLimitMax);
    if (Utf8Chars(keyword) > kGoodsNameMax)
        return qv::Json::array();
    // The type-ahead lookup takes an exact code (or name) from the first rows, so those come first even when
    // many other codes hold the keyword.
    ReadSnapshot snapshot(db);
    return RowsById(db, kGoods, ledgerId, MatchGoods(db, ledgerId, keyword, kPickFields, true, 0, limit, nullptr));
}

void PrepareGoodsSearch(Db& reader, std::int64_t ledgerId)
{
    KeptGoods::Get(reader, ledgerId);
}

KeptRowCounts KeptGoodsStats()
{
    return KeptGoods::Stats();
}

std::optional<std::int64_t> FindGoodsByCode(Db& db, std::int64_t ledgerId, std::string_view code)
{
    Stmt st = db.prepare("SELECT id FROM goods WHERE ledger_id = ? AND code = ?");
    st.bind(ledgerId, code);
    if (!st.step())
        return std::nullopt;
    return st.i64(0);
}

std::optional<std::int64_t> FindGoodsByNameSpecUnit(
    Db& db, std::int64_t ledgerId, std::string_view name, std::string_view spec, std::string_view unit)
{
    Stmt st = db.prepare("SELECT id FROM goods WHERE ledger_id = ? AND name = ? AND spec = ? AND unit = ? "
                         "ORDER BY id LIMIT 1");
    st.bind(ledgerId, name, spec, unit);
    if (!st.step())
        return std::nullopt;
    return st.i64(0);
}

bool GoodsInLedger(Db& db, std::int64_t ledgerId, std::int64_t goodsId)
{
    Stmt st = db.prepare("SELECT 1 FROM goods WHERE id = ? AND ledger_id = ?");
    st.bind(goodsId, ledgerId);
    return st.step();
}

std::string NextGoodsCode(Db& writer, std::int64_t ledgerId)
{
    // A counter per ledger; codes the users typed themselves are stepped over.
    std::int64_t seq = 0;
    try {
        seq = std::stoll(GetLedgerSetting(writer, ledgerId, "goods_code_seq", "0"));
    } catch (const std::exception&) {
        seq = 0;
    }
    std::string code;
    do {
        ++seq;
        char buf[32];
        std::snprintf(buf, sizeof buf, "SP%06lld", static_cast<long long>(seq));
        code = buf;
    } while (FindGoodsByCode(writer, ledgerId, code));
    SetLedgerSetting(writer, ledgerId, "goods_code_seq", std::to_string(seq));
    return code;
}

std::int64_t InsertGoods(Db& writer, std::int64_t ledgerId, const NewGoods& g, std::int64_t now)
{
    std::string code = g.code.empty() ? NextGoodsCode(writer, ledgerId) : g.code;
    // Above every id a record had, deleted ones included: lines may still name a deleted record's id.
    Stmt st = writer.prepare("INSERT INTO goods (id, ledger_id, code, name, spec, unit, category, barcode, cost_price, "
                             "sale_price, remark, ext1, ext2, ext3, ext4, ext5, status, created_at, updated_at) "
                             "VALUES (MAX(COALESCE((SELECT MAX(id) FROM goods), 0), "
                             "COALESCE((SELECT MAX(goods_id) FROM goods_gone), 0)) + 1, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(ledgerId, code, g.name, g.spec, g.unit, g.category, g.barcode, qv::RoundDec(4, g.costPrice),
        qv::RoundDec(4, g.salePrice), g.remark, g.ext[0], g.ext[1], g.ext[2], g.ext[3], g.ext[4], g.status, now, now);
    st.run();
    return writer.lastInsertId();
}

} // namespace qvs

namespace qvs {

GoodsPage PageGoods(Db& db, std::int64_t ledgerId, std::string_view keyword, std::int64_t offset, std::int64_t limit)
{
    GoodsPage page;
    if (keyword.empty()) {
        PageRows(db, kGoods, ledgerId, offset, limit, page.total, page.items);
        return page;
    }
    if (Utf8Chars(keyword) > kGoodsNameMax)
        return page;
    ReadSnapshot snapshot(db);
    page.items = RowsById(
        db, kGoods, ledgerId, MatchGoods(db, ledgerId, keyword, kPageFields, false, offset, limit, &page.total));
    return page;
}

std::optional<qv::Json> FindGoods(Db& db, std::int64_t ledgerId, std::int64_t goodsId)
{
    return FindRow(db, kGoods, ledgerId, goodsId);
}

bool GoodsCodeTaken(Db& db, std::int64_t ledgerId, std::string_view code, std::int64_t exceptId)
{
    Stmt st = db.prepare("SELECT 1 FROM goods WHERE ledger_id = ? AND code = ? AND id <> ?");
    st.bind(ledgerId, code, exceptId);
    return st.step();
}

std::string UpdateGoods(Db& writer, std::int64_t ledgerId, std::int64_t goodsId, const NewGoods& g, std::int64_t now)
{
    std::string code = g.code.empty() ? NextGoodsCode(writer, ledgerId) : g.code;
    writer
        .prepare("UPDATE goods SET code = ?, name = ?, spec = ?, unit = ?, category = ?, barcode = ?, cost_price = ?, "
                 "sale_price = ?, remark = ?, ext1 = ?, ext2 = ?, ext3 = ?, ext4 = ?, ext5 = ?, status = ?, "
                 "updated_at = ? WHERE id = ? AND ledger_id = ?")
        .bind(code, g.name, g.spec, g.unit, g.category, g.barcode, qv::RoundDec(4, g.costPrice),
            qv::RoundDec(4, g.salePrice), g.remark, g.ext[0], g.ext[1], g.ext[2], g.ext[3], g.ext[4], g.status, now,
            goodsId, ledgerId)
        .run();
    return code;
}

bool DeleteGoods(Db& writer, std::int64_t ledgerId, std::int64_t goodsId)
{
    if (writer.prepare("DELETE FROM goods WHERE id = ? AND ledger_id = ?").bind(goodsId, ledgerId).run() == 0)
        return false;
    // The lines that name it lose the link when they are read (LoadBillLines), and no new record takes its id.
    writer.prepare("INSERT OR IGNORE INTO goods_gone (goods_id, ledger_id) VALUES (?, ?)").bind(goodsId, ledgerId).run();
    return true;
}

} // namespace qvs
