/*
 * Registers and implements three bill actions: reserving a bill number, reading one bill with its
 * lines, and saving a bill. A save runs in stages. First the header fields and lines are checked
 * and normalized without the database (CheckBillItems, IsBillDate). Next, goods ids foreign to the
 * ledger are dropped under a reader. Last, on the writer's thread, one transaction resolves the
 * bill as new or existing, links or adds goods, reserves or checks the bill number, writes header
 * and lines, records the reply and commits. Each line keeps its normalized JSON object as dataText
 * beside its parsed fields, and any goods id change rewrites both.
 */
#include "server/actions/bills.h"
#include "server/http/savekey.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterBillActions(ActionTable& t)
{
    t.add("Xbill.newNo", ActBillNewNo);
    t.add("Xbill.detail", ActBillDetail);
    // RememberSave in ActBillSave records the reply inside the save's own transaction, so the
    // stored reply and the bill commit together.
    t.add("Xbill.save", IdempotentSave(ActBillSave, "bill_uid"));
}

namespace {

// One header parameter: its request name, the caption used in the too-long message, its limit in
// characters, and the BillHeader member it fills. ActBillSave reads all seven in one loop through
// the member pointer.
struct HeaderField
{
    const char* param;
    const char* caption;
    size_t maxChars;
    std::string BillHeader::*member;
};

const HeaderField kHeaderFields[] = {
    { "bill_no", "单据编号", 50, &BillHeader::billNo },
    { "company_name", "往来单位", 100, &BillHeader::companyName },
    { "receiver", "联系人", 50, &BillHeader::receiver },
    { "tel", "电话", 50, &BillHeader::tel },
    { "address", "地址", 200, &BillHeader::address },
    { "salesman", "业务员", 50, &BillHeader::salesman },
    { "remark", "备注", 500, &BillHeader::remark },
};
// The limit for each of the five header ext fields; line ext fields use kGoodsExtMax.
constexpr size_t kHeaderExtMax = 200;

std::string TooLong(const std::string& what, size_t maxChars)
{
    return what + "不能超过" + std::to_string(maxChars) + "个字";
}

std::string LineMsg(size_t n, const std::string& text)
{
    // Lines are numbered from 1; for example LineMsg(3, "数量无效") gives "第 3 行数量无效".
    return "第 " + std::to_string(n) + " 行" + text;
}

// Keeping Missing apart from Bad lets callers default an absent number to 0 while refusing a
// malformed one.
enum class Num { Missing, Ok, Bad };

// A JSON number, or a text that is a plain decimal number (no hex, no "inf"); null and "" count as missing.
Num ReadNumber(const qv::Json& obj, const char* key, double& out)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return Num::Missing;
    if (it->is_number()) {
        out = it->get<double>();
        return std::isfinite(out) ? Num::Ok : Num::Bad;
    }
    if (!it->is_string())
        return Num::Bad;
    std::string s = qv::TrimCtl(it->get_ref<const std::string&>());
    if (s.empty())
        return Num::Missing;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars takes no leading '+', so it is skipped here. Fixed format refuses exponents such
    // as "1e3", and the whole text must be used, so "12abc" is Bad.
    if (*b == '+')
        ++b;
    auto [end, ec] = std::from_chars(b, e, out, std::chars_format::fixed);
    if (ec != std::errc() || end != e || !std::isfinite(out))
        return Num::Bad;
    return Num::Ok;
}

// 0 means no goods. Only whole values from 1 to 2^53 are accepted, so 3.0 or "3" give 3, while
// 3.5, -1 or a malformed value give 0 instead of an error.
std::int64_t ReadGoodsId(const qv::Json& line)
{
    double v = 0;
    if (ReadNumber(line, "goods_id", v) != Num::Ok || v < 1 || v > 9007199254740992.0 || std::floor(v) != v)
        return 0;
    return static_cast<std::int64_t>(v);
}

std::string Member(const qv::Json& line, const char* key)
{
    return qv::TrimCtl(qv::JsonStr(line, key));
}

// Formats in the server's local time zone. The 32-byte buffer holds the formats used here, the
// longest being 19 characters.
std::string LocalDate(std::time_t t, const char* format)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Expects a date already checked by IsBillDate. It drops the two dashes, turning ten characters
// into eight digits.
std::string DigitsOfDate(const std::string& yyyy_mm_dd)
{
    return yyyy_mm_dd.substr(0, 4) + yyyy_mm_dd.substr(5, 2) + yyyy_mm_dd.substr(8, 2);
}

// For example the group "cg" with "edit" gives the right name "cg:edit" that ctx.can checks.
std::string GroupRight(const qv::BillTypeInfo& t, const char* action)
{
    return std::string(t.group) + ":" + action;
}

// Drops each line's goods id that names no goods record of the ledger (another ledger's, a deleted one's).
// Read before the writer is taken: a record deleted between this look and the save's commit leaves its id on
// the line, as if the save had come just before the delete; a deleted record's id is never given again
// (goods_gone), and such a line is read as unlinked (LoadBillLines).
void DropForeignGoods(Db& r, std::int64_t ledgerId, std::vector<BillLine>& lines)
{
    for (BillLine& l : lines) {
        if (l.goodsId != 0 && !GoodsInLedger(r, ledgerId, l.goodsId)) {
            l.goodsId = 0;
            // The goods_id in data and dataText is kept in step with goodsId, so the stored line
            // JSON shows the link as dropped.
            l.data["goods_id"] = 0;
            l.dataText = qv::DumpJson(l.data);
        }
    }
}

// With `autoGoods` a line without goods finds its goods by code, else by name, spec and unit, and a missing one
// is added once, priced at the line's price (their ids checked by DropForeignGoods before).
void LinkGoods(Db& w, std::int64_t ledgerId, std::vector<BillLine>& lines, bool autoGoods, std::int64_t now)
{
    for (BillLine& l : lines) {
        const std::int64_t asked = l.goodsId;
        if (l.goodsId == 0 && autoGoods) {
            // A code takes precedence: a line with a code that matches nothing gets a new goods
            // record, even when one with its name exists.
            std::optional<std::int64_t> found = !l.code.empty()
                ? FindGoodsByCode(w, ledgerId, l.code)
                : FindGoodsByNameSpecUnit(w, ledgerId, l.name, l.spec, l.unit);
            if (found) {
                l.goodsId = *found;
            } else {
                NewGoods g;
                g.code = l.code;
                // A line with only a code names its new goods by that code.
                g.name = l.name.empty() ? l.code : l.name;
                g.spec = l.spec;
                g.unit = l.unit;
                g.costPrice = l.price;
                g.ext = l.ext;
                l.goodsId = InsertGoods(w, ledgerId, g, now);
            }
        }
        // dataText is rewritten only when the id changed or is empty; CheckBillItems and
        // DropForeignGoods already keep it current otherwise.
        if (l.goodsId != asked || l.dataText.empty()) {
            l.data["goods_id"] = l.goodsId;
            l.dataText = qv::DumpJson(l.data);
        }
    }
}

} // namespace

// Strict YYYY-MM-DD with a year from 1900 and the real month lengths under Gregorian leap years.
// The year 1900 has no 29 February; the year 2000 has one.
bool IsBillDate(std::string_view s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (s[i] < '0' || s[i] > '9')
            return false;
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 1900 || m < 1 || m > 12 || d < 1)
        return false;
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// lines is cleared first; after a fault it holds only the lines checked so far, which callers
// ignore. The nesting depth of the parse is limited, each line's dumped JSON is limited in bytes,
// and texts are limited in characters. The first faulty line's message is returned.
std::string CheckBillItems(std::string_view itemsText, std::vector<BillLine>& lines)
{
    lines.clear();
    qv::Json items;
    if (!qv::ParseJson(itemsText, items, kMaxItemsDepth) || !items.is_array())
        return kMsgBadItems;
    if (items.empty())
        return kMsgNoItems;
    if (items.size() > kMaxBillLines)
        return kMsgTooManyItems;
    struct TextMember
    {
        const char* key;
        const char* caption;
        size_t maxChars;
        std::string BillLine::*member;
    };
    static const TextMember kText[] = {
        { "code", "编码", kGoodsCodeMax, &BillLine::code },
        { "name", "名称", kGoodsNameMax, &BillLine::name },
        { "spec", "规格", kGoodsSpecMax, &BillLine::spec },
        { "unit", "单位", kGoodsUnitMax, &BillLine::unit },
        { "remark", "备注", kGoodsRemarkMax, &BillLine::remark },
    };
    lines.reserve(items.size());
    size_t n = 0;
    for (qv::Json& item : items) {
        ++n;
        if (!item.is_object())
            return LineMsg(n, "格式错误");
        if (qv::DumpJson(item).size() > kMaxLineBytes)
            return LineMsg(n, "内容过长");
        BillLine l;
        for (const TextMember& m : kText) {
            l.*m.member = Member(item, m.key);
            if (Utf8Chars(l.*m.member) > m.maxChars)
                return LineMsg(n, TooLong(m.caption, m.maxChars));
        }
        for (int i = 0; i < 5; ++i) {
            std::string key = "ext" + std::to_string(i + 1);
            l.ext[i] = Member(item, key.c_str());
            if (Utf8Chars(l.ext[i]) > kGoodsExtMax)
                return LineMsg(n, TooLong("自定义" + std::to_string(i + 1), kGoodsExtMax));
        }
        if (l.name.empty() && l.code.empty())
            return LineMsg(n, "请填写商品名称或编码");

        // Range checks come before rounding: RoundDec works on values a ledger can hold.
        double qty = 0;
        Num q = ReadNumber(item, "qty", qty);
        if (q == Num::Bad)
            return LineMsg(n, "数量无效");
        if (q == Num::Missing)
            qty = 0;
        // A negative or missing quantity passes this test and becomes 0 below, so it is refused as
        // not positive. A tiny one such as 0.00004 rounds to 0 and is refused too.
        if (qty > kMaxLineQty)
            return LineMsg(n, "数量过大");
        qty = qty > 0 ? qv::RoundDec(4, qty) : 0;
        if (qty <= 0)
            return LineMsg(n, "数量必须大于 0");
        double price = 0;
        Num p = ReadNumber(item, "price", price);
        if (p == Num::Bad)
            return LineMsg(n, "单价无效");
        if (p == Num::Missing)
            price = 0;
        if (price < 0)
            return LineMsg(n, "单价不能小于 0");
        if (price > kMaxLinePrice)
            return LineMsg(n, "单价过大");
        price = qv::RoundDec(4, price);
        // The amount comes from the already rounded qty and price. For example qty 3 at 0.3333
        // gives 0.9999, stored as 1.
        double amount = qv::RoundDec(2, qty * price);
        if (amount > kMaxLineAmount)
            return LineMsg(n, "金额过大");

        l.goodsId = ReadGoodsId(item);
        // The item is rewritten with the normalized numbers and goods id, so dataText keeps the
        // cleaned values along with any other members the client sent.
        item["goods_id"] = l.goodsId;
        l.qty = qty;
        l.price = price;
        l.amount = amount;
        item["qty"] = qty;
        item["price"] = price;
        item["amount"] = amount;
        l.data = std::move(item);
        l.dataText = qv::DumpJson(l.data);
        lines.push_back(std::move(l));
    }
    return {};
}

// Today is taken in server local time as eight digits. The number is committed in its own
// transaction, so it stays used even if that editor never saves.
Reply ActBillNewNo(RequestContext& ctx)
{
    const qv::BillTypeInfo* type = qv::FindBillType(qv::TrimCtl(ctx.param("type")));
    if (!type)
        return Fail(kMsgBadBillType, kRetBadRequest);
    // Whoever may open the type's bills may see its next number.
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, type->group))
        return NoRight();
    const std::string today = LocalDate(std::time(nullptr), "%Y%m%d");
    // Reserved before it is answered: an editor opened meanwhile, or after a restart, gets the next one.
    std::string billNo;
    ctx.db.runOnWriter(Database::Totals::Now, [&](Database::Writer& w) {
        Tx tx(*w);
        billNo = ReserveBillNo(*w, ctx.ledgerId, type->numberPrefix, today);
        tx.commit();
    });
    return Ok(Json { { "bill_no", billNo } });
}

// Rights are checked after loading, because the type, and so the group, is stored on the bill.
// FindBill is scoped to the ledger, so another ledger's uid reads as not found. Timestamps are
// formatted in server local time.
Reply ActBillDetail(RequestContext& ctx)
{
    std::string uid = qv::TrimCtl(ctx.param("bill_uid"));
    if (uid.empty())
        return Fail(kMsgBillNotFound);
    Database::Reader r = ctx.db.read();
    std::optional<BillHeader> h = FindBill(*r, ctx.ledgerId, uid);
    if (!h)
        return Fail(kMsgBillNotFound);
    const qv::BillTypeInfo& type = qv::BillTypeOrDefault(h->type);
    if (!ctx.can(GroupRight(type, "view")))
        return NoRight();

    Json bill = Json::object();
    bill["bill_uid"] = h->uid;
    bill["type"] = h->type;
    bill["bill_no"] = h->billNo;
    bill["bill_date"] = h->billDate;
    bill["company_name"] = h->companyName;
    bill["receiver"] = h->receiver;
    bill["tel"] = h->tel;
    bill["address"] = h->address;
    bill["salesman"] = h->salesman;
    bill["remark"] = h->remark;
    for (int i = 0; i < 5; ++i)
        bill["ext" + std::to_string(i + 1)] = h->ext[i];
    bill["qty"] = qv::RoundDec(4, h->qty);
    bill["total"] = qv::RoundDec(2, h->total);
    bill["maker_id"] = h->makerId;
    bill["display_name"] = MakerDisplayName(*r, h->makerId, h->makerName);
    bill["created_at"] = LocalDate(static_cast<std::time_t>(h->createdAt), "%Y-%m-%d %H:%M:%S");
    bill["updated_at"] = LocalDate(static_cast<std::time_t>(h->updatedAt), "%Y-%m-%d %H:%M:%S");

    Json data = Json::object();
    data["bill"] = std::move(bill);
    data["items"] = LoadBillLines(*r, h->id);
    return Ok(std::move(data));
}

// An empty bill_uid means a new bill. The right is first checked on the requested type and checked
// again on the stored type inside the transaction.
Reply ActBillSave(RequestContext& ctx)
{
    const qv::BillTypeInfo* type = qv::FindBillType(qv::TrimCtl(ctx.param("type")));
    if (!type)
        return Fail(kMsgBadBillType, kRetBadRequest);
    std::string uid = qv::TrimCtl(ctx.param("bill_uid"));
    const bool isNew = uid.empty();
    if (!ctx.can(GroupRight(*type, isNew ? "add" : "edit")))
        return NoRight();

    // Everything that needs no database is checked before the writer is taken.
    BillHeader h;
    for (const HeaderField& f : kHeaderFields) {
        h.*f.member = qv::TrimCtl(ctx.param(f.param));
        if (Utf8Chars(h.*f.member) > f.maxChars)
            return Fail(TooLong(f.caption, f.maxChars), kRetBadRequest);
    }
    for (int i = 0; i < 5; ++i) {
        h.ext[i] = qv::TrimCtl(ctx.param("ext" + std::to_string(i + 1)));
        if (Utf8Chars(h.ext[i]) > kHeaderExtMax)
            return Fail(TooLong("自定义字段" + std::to_string(i + 1), kHeaderExtMax), kRetBadRequest);
    }
    h.billDate = qv::TrimCtl(ctx.param("bill_date"));
    if (!IsBillDate(h.billDate))
        return Fail(kMsgBadBillDate, kRetBadRequest);
    if (h.companyName.empty())
        return Fail(kMsgNoCompany, kRetBadRequest);
    std::vector<BillLine> lines;
    std::string fault = CheckBillItems(ctx.param("items"), lines);
    if (!fault.empty())
        return Fail(fault, kRetBadRequest);

    // Header totals are summed from the already rounded line values and rounded again.
    double qty = 0;
    double total = 0;
    for (const BillLine& l : lines) {
        qty += l.qty;
        total += l.amount;
    }
    h.qty = qv::RoundDec(4, qty);
    h.total = qv::RoundDec(2, total);
    const std::int64_t now = NowSeconds();
    h.updatedAt = now;
    h.updatedBy = ctx.userId;

    {
        // The reader is released before the writer's work starts.
        Database::Reader r = ctx.db.read();
        DropForeignGoods(*r, ctx.ledgerId, lines);
    }

    // A new bill's running totals are added by its group's commit, with those of the other saves of the group.
    // The writing runs on the writer's own thread (see Database::runOnWriter).
    Reply result;
    ctx.db.runOnWriter(isNew ? Database::Totals::Batched : Database::Totals::Now, [&](Database::Writer& w) {
        Tx tx(*w);
        if (isNew) {
            h.uid = NewBillUid();
            h.type = type->key;
            h.makerId = ctx.userId;
            h.makerName = MakerDisplayName(*w, ctx.userId, ctx.username);
            h.createdAt = now;
        } else {
            std::optional<BillHeader> old = FindBill(*w, ctx.ledgerId, uid);
            if (!old) {
                result = Fail(kMsgBillNotFound);
                return;
            }
            // The stored type rules, and so do its rights.
            if (old->type != type->key) {
                type = &qv::BillTypeOrDefault(old->type);
                if (!ctx.can(GroupRight(*type, "edit"))) {
                    result = NoRight();
                    return;
                }
            }
            h.id = old->id;
            h.uid = old->uid;
            h.type = old->type;
            h.makerId = old->makerId;
            h.makerName = old->makerName;
            h.createdAt = old->createdAt;
        }

        // Goods are added only when the type allows it and the client asks with exactly "1".
        const bool autoGoods = type->autoGoods && ctx.param("auto_goods") == "1";
        LinkGoods(*w, ctx.ledgerId, lines, autoGoods, now);

        // An empty number is reserved from the bill date's digits, not from today as in
        // ActBillNewNo. A given number must not belong to another bill of the ledger; h.id
        // excludes the bill being edited.
        if (h.billNo.empty())
            h.billNo = ReserveBillNo(*w, ctx.ledgerId, type->numberPrefix, DigitsOfDate(h.billDate));
        else if (BillNoTaken(*w, ctx.ledgerId, h.billNo, h.id)) {
            result = Fail(kMsgBillNoTaken);
            return;
        }

        BatchedTotals noted(*w, isNew && w.batchTotals());
        if (isNew)
            InsertBill(*w, ctx.ledgerId, h);
        else
            UpdateBill(*w, h);
        ReplaceBillLines(*w, ctx.ledgerId, h.id, lines);
        noted.end(h.id);
        Reply saved = Ok(Json { { "bill_uid", h.uid }, { "bill_no", h.billNo } }, kMsgBillSaved);
        RememberSave(*w, ctx, saved);
        // Each early return above only sets result and leaves without reaching this commit.
        tx.commit();
        result = std::move(saved);
    });
    return result;
}

} // namespace qvs
