/*
 * Registers four bill actions and implements them: a paged list of one bill type's bills with a
 * count and a money sum, deleting a bill with its lines, and reading and saving the ledger's
 * field-settings record. The page handler gets its date bounds and keyword from BuildFilter.
 * Without a keyword it counts and sums from the per-day totals table and reads rows with
 * LIMIT/OFFSET. With a keyword it takes the count, sum and page ids from FindBillMatches and reads
 * only those rows. Field settings are checked strictly on save by CheckFieldSettings, which
 * refuses the whole record at its first fault, while FieldSettingsRecord reads any stored text
 * leniently and fills defaults.
 */
#include "server/actions/billlist.h"

#include <algorithm>
#include <string_view>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/bills.h"
#include "server/actions/requestparams.h"
#include "server/db/billmatches.h"
#include "server/db/db.h"
#include "server/db/settings.h"

namespace qvs {

void RegisterBillListActions(ActionTable& t)
{
    t.add("Xbill.page", ActBillPage);
    t.add("Xbill.del", ActBillDel);
    t.add("Xbill.fieldGet", ActBillFieldGet);
    t.add("Xbill.fieldSave", ActBillFieldSave);
}

namespace {

// "采购入库" for "in": the bill title without its closing "单".
std::string TypeName(const qv::BillTypeInfo& info)
{
    std::string title = info.title;
    const std::string suffix = "单";
    // The size test keeps a title that is only "单" as it is. The suffix is three UTF-8 bytes, so
    // "采购入库单" loses exactly its last character.
    if (title.size() > suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
        title.resize(title.size() - suffix.size());
    return title;
}

// Only space, tab, CR and LF are stripped from both ends. A string made only of these gives an
// empty result.
std::string Trim(std::string s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The parts of the WHERE clause after ledger and type, and their values in order.
struct Filter
{
    std::string sql;
    std::vector<std::string> values;
    bool dateOnly = true; // only bill_date bounds, which the day totals can answer
    BillMatchQuery keyword; // with a keyword: the search that gives the matches
};

// A date that fails IsBillDate is left out rather than refused, so a bad sdate simply removes the
// lower bound. Each bound goes both into the SQL with its value and into the keyword query, so
// both list paths filter alike.
Filter BuildFilter(const RequestContext& ctx, const std::string& type)
{
    Filter f;
    const std::string sdate = Trim(ctx.param("sdate"));
    const std::string edate = Trim(ctx.param("edate"));
    f.keyword.ledgerId = ctx.ledgerId;
    f.keyword.type = type;
    if (IsBillDate(sdate)) {
        f.sql += " AND b.bill_date >= ?";
        f.values.push_back(sdate);
        f.keyword.sdate = sdate;
    }
    if (IsBillDate(edate)) {
        f.sql += " AND b.bill_date <= ?";
        f.values.push_back(edate);
        f.keyword.edate = edate;
    }
    f.keyword.keyword = Trim(ctx.param("keyword"));
    // A keyword made only of whitespace counts as no keyword, so the list is answered from the day
    // totals.
    f.dateOnly = f.keyword.keyword.empty();
    return f;
}

// Lenient reading for stored records. A boolean is taken as it is. Any other value is visible
// unless its trimmed text is exactly "0" or "false", so 2 or "yes" count as visible.
bool VisibleFlag(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    const std::string s = Trim(qv::JsonValueStr(v, "1"));
    return s != "0" && s != "false";
}

// The value's text must be a whole decimal number within ±1,000,000 with nothing after it, else
// def is returned. For example "12px" stops after 2 of 4 characters and gives def, and "3.5" gives
// def as well.
int IntOf(const Json& v, int def)
{
    const std::string s = Trim(qv::JsonValueStr(v));
    if (s.empty())
        return def;
    try {
        size_t used = 0;
        const long n = std::stol(s, &used);
        return used == s.size() && n >= -1'000'000 && n <= 1'000'000 ? int(n) : def;
    } catch (...) {
        return def;
    }
}

// Always gives five entries. Each entry starts visible with the title "自定义N", and a stored object
// at the same index overrides only the members it has; a null title keeps the default. Extra
// stored entries are ignored and missing ones stay default.
Json ExtFields(const Json* stored)
{
    Json arr = Json::array();
    for (size_t i = 0; i < 5; ++i) {
        Json e = Json::object();
        e["visible"] = 1;
        e["title"] = "自定义" + std::to_string(i + 1);
        if (stored && stored->is_array() && i < stored->size() && (*stored)[i].is_object()) {
            const Json& s = (*stored)[i];
            if (s.contains("visible"))
                e["visible"] = VisibleFlag(s["visible"]) ? 1 : 0;
            if (s.contains("title") && !s["title"].is_null())
                e["title"] = qv::JsonValueStr(s["title"]);
        }
        arr.push_back(std::move(e));
    }
    return arr;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example "字段" is 6 bytes
// but counts 2.
size_t CharCount(std::string_view s)
{
    return size_t(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Catches C0 controls and DEL. It runs after TrimCtl, so it finds controls left inside a title.
bool HasControlChar(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A whole number held by a JSON number (3 or 3.0); false for anything else.
bool WholeNumber(const Json& v, std::int64_t& out)
{
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(d >= -1e9 && d <= 1e9) || d != double(std::int64_t(d)))
            return false;
        out = std::int64_t(d);
        return true;
    }
    return false;
}

// "visible" as the clients write it (a JSON boolean) or as the record returns it (1 or 0, also as text).
bool ReadVisible(const Json& v, bool& out)
{
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    std::int64_t n = 0;
    const std::string s = WholeNumber(v, n) ? std::to_string(n) : v.is_string() ? v.get<std::string>() : "";
    if (s != "0" && s != "1")
        return false;
    out = s == "1";
    return true;
}

bool ParseParam(const std::string& text, Json& out)
{
    // Small texts only: what a record needs is far below the cap, and nothing deep gets parsed.
    return text.size() <= kFieldParamMaxBytes && qv::ParseJson(text, out);
}

// Five objects {"visible", "title"} into their stored form; the message of the first fault.
std::string CheckExtFields(const std::string& text, Json& out)
{
    Json arr;
    if (!ParseParam(text, arr) || !arr.is_array() || arr.size() != 5)
        return kMsgBadFieldSettings;
    out = Json::array();
    for (const Json& e : arr) {
        if (!e.is_object())
            return kMsgBadFieldSettings;
        auto vis = e.find("visible");
        auto title = e.find("title");
        bool visible = true;
        if (vis == e.end() || !ReadVisible(*vis, visible) || title == e.end() || !title->is_string())
            return kMsgBadFieldSettings;
        const std::string t = qv::TrimCtl(title->get<std::string>());
        if (HasControlChar(t))
            return kMsgBadFieldSettings;
        if (CharCount(t) > kFieldTitleMaxChars)
            return "字段标题不能超过" + std::to_string(kFieldTitleMaxChars) + "个字";
        out.push_back(Json { { "visible", visible ? 1 : 0 }, { "title", t } });
    }
    return {};
}

// 14 whole numbers, each within [lo, hi]; with `permutation` every value of 0..13 exactly once.
bool CheckColumnList(const std::string& text, int lo, int hi, bool permutation, Json& out)
{
    Json arr;
    if (!ParseParam(text, arr) || !arr.is_array() || arr.size() != 14)
        return false;
    out = Json::array();
    bool seen[14] = {};
    for (const Json& v : arr) {
        std::int64_t n = 0;
        if (!WholeNumber(v, n) || n < lo || n > hi)
            return false;
        if (permutation) {
            if (seen[n])
                return false;
            seen[n] = true;
        }
        out.push_back(n);
    }
    return true;
}

} // namespace

// record is reset first, so a failing call leaves an empty object. The header is checked before
// the item, so a header fault's message wins. Faults in the column lists or in codeVisible all
// give the generic message.
std::string CheckFieldSettings(const FieldSettingsParams& p, Json& record)
{
    record = Json::object();
    Json header, item, order, width;
    std::string err = CheckExtFields(p.header, header);
    if (err.empty())
        err = CheckExtFields(p.item, item);
    if (!err.empty())
        return err;
    if (!CheckColumnList(p.itemOrder, 0, 13, true, order)
        || !CheckColumnList(p.itemWidth, 0, kFieldColumnMaxWidth, false, width))
        return kMsgBadFieldSettings;
    const std::string cv = qv::TrimCtl(p.codeVisible);
    if (cv != "0" && cv != "1")
        return kMsgBadFieldSettings;
    record["header"] = std::move(header);
    record["item"] = std::move(item);
    record["item_order"] = std::move(order);
    record["item_width"] = std::move(width);
    record["code_visible"] = cv == "1" ? 1 : 0;
    return {};
}

// Broken text or a non-object gives the full default record. Each order entry outside 0..13 falls
// back to its own index, with no duplicate check. For example [2,"x",20] gives 2, 1, 2, then 3 to
// 13. Negative widths become 0. code_visible is 1 unless present and not visible.
Json FieldSettingsRecord(const std::string& stored)
{
    Json s;
    if (stored.empty() || !qv::ParseJson(stored, s) || !s.is_object())
        s = Json::object();
    auto member = [&s](const char* key) -> const Json* {
        auto it = s.find(key);
        return it == s.end() ? nullptr : &*it;
    };
    Json r = Json::object();
    r["header"] = ExtFields(member("header"));
    r["item"] = ExtFields(member("item"));
    Json order = Json::array();
    Json width = Json::array();
    const Json* so = member("item_order");
    const Json* sw = member("item_width");
    for (size_t i = 0; i < 14; ++i) {
        const int o = so && so->is_array() && i < so->size() ? IntOf((*so)[i], int(i)) : int(i);
        order.push_back(o >= 0 && o <= 13 ? o : int(i));
        const int w = sw && sw->is_array() && i < sw->size() ? IntOf((*sw)[i], 0) : 0;
        width.push_back(std::max(0, w));
    }
    r["item_order"] = std::move(order);
    r["item_width"] = std::move(width);
    const Json* cv = member("code_visible");
    r["code_visible"] = cv && !VisibleFlag(*cv) ? 0 : 1;
    return r;
}

// An unknown type is refused as a bad request. Reading needs access to the type's group module.
Reply ActBillPage(RequestContext& ctx)
{
    const std::string type = ctx.param("type");
    const qv::BillTypeInfo* info = qv::FindBillType(type);
    if (!info)
        return Fail(kMsgBadBillType, kRetBadRequest);
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, info->group))
        return NoRight();

    const PageParams paging = ReadPageParams(ctx, kBillPageDefaultSize, kBillPageMaxSize);
    const std::int64_t page = paging.page;
    const std::int64_t perPage = paging.perPage;

    Database::Reader r = ctx.db.read();
    // Count and sum with the page's rows from one snapshot.
    ReadSnapshot snapshot(*r);
    const Filter f = BuildFilter(ctx, type);
    // Without a keyword: the bills of the type within the dates. bindWhere binds ledger, type and the dates from 1
    // and gives the last position used.
    const std::string where = " WHERE b.ledger_id = ? AND b.type = ?" + f.sql;
    auto bindWhere = [&](Stmt& st) {
        int i = 0;
        st.bindAt(++i, ctx.ledgerId);
        st.bindAt(++i, type);
        for (const std::string& v : f.values)
            st.bindAt(++i, v);
        return i;
    };
    std::int64_t total = 0;
    double sum = 0;
    BillMatchPage matches;
    if (f.dateOnly) {
        // Without a keyword the day totals answer: a few hundred rows, however many bills.
        Stmt st = r->prepare(
            "SELECT COALESCE(SUM(bills), 0), COALESCE(SUM(total_fen), 0) / 100.0 FROM agg_bill_day b" + where);
        // One where text serves both agg_bill_day and bills, because both queries alias their
        // table as b and filter on ledger_id, type and bill_date.
        bindWhere(st);
        if (st.step()) {
            total = st.i64(0);
            sum = st.f64(1);
        }
    } else {
        // A keyword: the ledger's bills kept in memory give the matches, their count and sum, and the page's ids.
        matches = FindBillMatches(*r, f.keyword, (page - 1) * perPage, perPage);
        total = matches.total;
        sum = double(matches.fen) / 100.0;
    }

    Json items = Json::array();
    // Rows are read only when the page starts before the last bill. For example total 45, perPage
    // 30, page 3 gives offset 60, so items is empty while total and sum are still answered.
    if (total > 0 && (page - 1) * perPage < total) {
        static const std::string kColumns
            = "SELECT b.uid, b.bill_no, b.bill_date, b.company_name, b.qty, b.total, b.remark, b.ext1, b.ext2, "
              "b.ext3, b.ext4, b.ext5, COALESCE(NULLIF(u.nickname, ''), u.username, b.maker_name)"
              " FROM bills b LEFT JOIN users u ON u.id = b.maker_id";
        const std::int64_t offset = (page - 1) * perPage;
        // A keyword search reads only the page's own rows whole, by the ids of its matches.
        const std::vector<std::int64_t>& ids = matches.ids;
        // One placeholder per page id, for example "?,?,?" for three ids. SQL orders the rows by
        // date and id, not by the order of ids.
        std::string in;
        for (size_t k = 0; k < ids.size(); ++k)
            in += k ? ",?" : "?";
        Stmt st = r->prepare(kColumns
            + (f.dateOnly ? where + " ORDER BY b.bill_date DESC, b.id DESC LIMIT ? OFFSET ?"
                          : " WHERE b.id IN (" + in + ") ORDER BY b.bill_date DESC, b.id DESC"));
        int i = 0;
        if (f.dateOnly) {
            i = bindWhere(st);
            st.bindAt(++i, perPage);
            st.bindAt(++i, offset);
        } else {
            for (std::int64_t id : ids)
                st.bindAt(++i, id);
        }
        const std::string typeName = TypeName(*info);
        while (st.step()) {
            Json row = Json::object();
            row["bill_uid"] = st.text(0);
            row["bill_no"] = st.text(1);
            row["bill_type"] = type;
            row["bill_type_name"] = typeName;
            row["bill_date"] = st.text(2);
            row["company_name"] = st.text(3);
            // qty is rounded to 4 decimals and total to 2. display_name takes the nickname unless
            // empty, then the username, then the maker name kept on the bill when no user row
            // joins.
            row["qty"] = qv::RoundDec(4, st.f64(4));
            row["total"] = qv::RoundDec(2, st.f64(5));
            row["display_name"] = st.text(12);
            row["remark"] = st.text(6);
            for (int e = 0; e < 5; ++e)
                row["ext" + std::to_string(e + 1)] = st.text(7 + e);
            items.push_back(std::move(row));
        }
    }

    Json data = Json::object();
    data["items"] = std::move(items);
    data["total"] = total;
    data["page"] = page;
    data["perpage"] = perPage;
    // The sum is nested as {"t": value} rounded to cents.
    data["sum"] = Json { { "t", qv::RoundDec(2, sum) } };
    return Ok(std::move(data));
}

// The first test only turns away users with neither delete right. The binding test follows once
// the bill's stored type, and so its group, is known.
Reply ActBillDel(RequestContext& ctx)
{
    if (!ctx.can("cg:del") && !ctx.can("xs:del"))
        return NoRight();
    const std::string uid = Trim(ctx.param("bill_uid"));
    if (uid.empty())
        return Fail(kMsgBillNotFound);

    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    std::int64_t billId = 0;
    std::string type;
    {
        Stmt st = w->prepare("SELECT id, type FROM bills WHERE ledger_id = ? AND uid = ?");
        st.bind(ctx.ledgerId, uid);
        if (!st.step())
            return Fail(kMsgBillNotFound);
        billId = st.i64(0);
        type = st.text(1);
    }
    if (!ctx.can(std::string(qv::BillTypeOrDefault(type).group) + ":del"))
        return NoRight();
    // Stock, debts and reconciliation are summed from these rows when asked, so they follow by themselves.
    w->prepare("DELETE FROM bill_lines WHERE bill_id = ?").bind(billId).run();
    w->prepare("DELETE FROM bills WHERE id = ? AND ledger_id = ?").bind(billId, ctx.ledgerId).run();
    tx.commit();
    return Ok(Json::object(), kMsgBillDeleted);
}

Reply ActBillFieldGet(RequestContext& ctx)
{
    Database::Reader r = ctx.db.read();
    // A missing or broken stored setting still answers with the full default record.
    return Ok(FieldSettingsRecord(GetLedgerSetting(*r, ctx.ledgerId, kFieldSettingsKey)));
}

Reply ActBillFieldSave(RequestContext& ctx)
{
    // The record lays out the bill editor and the bill lists: whoever may work with bills may arrange them.
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, "cg")
        && !qv::HasModuleAccess(ctx.roles(), ctx.permissions, "xs"))
        return NoRight();
    Json record;
    // Aggregate initialization by position: the parameters must stay in the order of
    // FieldSettingsParams' members.
    const std::string err = CheckFieldSettings({ ctx.param("header"), ctx.param("item"), ctx.param("item_order"),
                                                   ctx.param("item_width"), ctx.param("code_visible") },
        record);
    if (!err.empty())
        return Fail(err, kRetBadRequest);
    Database::Writer w = ctx.db.write();
    // The normalized record is what gets stored, so a later read gives it back as saved.
    SetLedgerSetting(*w, ctx.ledgerId, kFieldSettingsKey, qv::DumpJson(record));
    return Ok(Json::object(), kMsgFieldsSaved);
}

} // namespace qvs
