/*
 * Imports many goods or trading companies in one request. BatchSave checks the "jc:add" right,
 * bounds and parses the "items" JSON array, then gives each object row to a row saver inside one
 * write transaction. A saver trims and length-checks the row's texts, then refuses the row with a
 * message, skips it when the ledger already holds a matching entry, or inserts it. The reply
 * counts added and skipped rows, lists the first kBatchFailListed failures with labels and counts
 * the rest in fail_more.
 */
#include "server/actions/batchsave.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "core/numfmt.h"
#include "core/text.h"
#include "server/actions/companies.h"
#include "server/actions/goods.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterBatchSaveActions(ActionTable& t)
{
    t.add("Xgoods.batchSave", ActGoodsBatchSave);
    t.add("Xjcom.batchSave", ActCompanyBatchSave);
}

namespace {

// How a row ends: added, skipped as a duplicate, or refused with a message.
struct RowOutcome
{
    // Added is the default, so a saver's bare `return {}` means the row was inserted.
    enum Kind { Added, Skipped, Failed } kind = Added;
    std::string msg;
};

// "第N行" by the row's "__row" (a whole number from 1), else "第N条" by its place in the batch.
std::pair<std::int64_t, std::string> RowLabel(const Json& row, size_t index)
{
    if (row.is_object()) {
        const std::string text = qv::JsonStr(row, "__row");
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole "__row" text must be a number of at least 1: "12" gives {12, "第12行"}, while
        // "12a" or "0" fall back to the place, so index 0 gives {1, "第1条"}.
        if (ec == std::errc() && end == text.data() + text.size() && n >= 1)
            return { n, "第" + std::to_string(n) + "行" };
    }
    const auto n = std::int64_t(index + 1);
    return { n, "第" + std::to_string(n) + "条" };
}

std::string Text(const Json& row, const char* key)
{
    return qv::TrimCtl(qv::JsonStr(row, key));
}

struct TextRule
{
    const char* key;
    const char* what;
    size_t maxChars;
};

// Reads the texts of `rules` into `out` in order; the failure text of the first one too long.
std::string ReadTexts(const Json& row, const TextRule* rules, size_t n, std::vector<std::string>& out)
{
    // On failure `out` holds the texts only up to the one too long, so callers may index it only
    // when the result is empty.
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(Text(row, rules[i].key));
        // Length is in UTF-8 characters, not bytes: two Chinese characters count 2 though they
        // take 6 bytes.
        if (Utf8Chars(out.back()) > rules[i].maxChars)
            return std::string(rules[i].what) + "不能超过" + std::to_string(rules[i].maxChars) + "个字";
    }
    return {};
}

// A price as the sheet gives it: empty is 0, else a plain decimal from 0 to kGoodsMaxPrice.
std::string ReadPrice(const Json& row, const char* key, const char* what, double& value)
{
    const std::string s = Text(row, key);
    value = 0;
    if (s.empty())
        return {};
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars takes no leading '+', so one is stepped over here and "+1.5" reads as 1.5.
    if (*b == '+')
        ++b;
    double v = 0;
    auto [end, ec] = std::from_chars(b, e, v, std::chars_format::general);
    // `end != e` refuses trailing text such as "12元", and isfinite refuses the "inf" and "nan"
    // that from_chars accepts.
    if (ec != std::errc() || end != e || !std::isfinite(v))
        return std::string(what) + "无效";
    if (v < 0)
        return std::string(what) + "不能小于 0";
    if (v > kGoodsMaxPrice)
        return std::string(what) + "过大";
    // The range is checked on the value before RoundDec with 4 is applied to it.
    value = qv::RoundDec(4, v);
    return {};
}

bool GoodsNameSpecTaken(Db& db, std::int64_t ledgerId, const std::string& name, const std::string& spec)
{
    Stmt st = db.prepare("SELECT 1 FROM goods WHERE ledger_id = ? AND name = ? AND spec = ? LIMIT 1");
    st.bind(ledgerId, name, spec);
    return st.step();
}

RowOutcome SaveGoodsRow(Db& w, std::int64_t ledgerId, const Json& row, std::int64_t now)
{
    static const TextRule kRules[] = {
        { "code", "商品编码", kGoodsCodeMax },
        { "name", "商品名称", kGoodsNameMax },
        { "spec", "规格", kGoodsSpecMax },
        { "unit", "单位", kGoodsUnitMax },
        { "category", "分类", kGoodsCategoryMax },
        { "barcode", "条码", kGoodsBarcodeMax },
        { "remark", "备注", kGoodsRemarkMax },
        { "ext1", "自定义字段1", kGoodsExtMax },
        { "ext2", "自定义字段2", kGoodsExtMax },
        { "ext3", "自定义字段3", kGoodsExtMax },
        { "ext4", "自定义字段4", kGoodsExtMax },
        { "ext5", "自定义字段5", kGoodsExtMax },
    };
    std::vector<std::string> t;
    std::string msg = ReadTexts(row, kRules, std::size(kRules), t);
    NewGoods g;
    // The && order guards t[1]: it is read only when all twelve texts were read without a failure.
    if (msg.empty() && t[1].empty())
        msg = kMsgGoodsNoName;
    if (msg.empty())
        msg = ReadPrice(row, "cost_price", "进价", g.costPrice);
    if (msg.empty())
        msg = ReadPrice(row, "sale_price", "售价", g.salePrice);
    if (!msg.empty())
        return { RowOutcome::Failed, msg };
    g.code = t[0];
    g.name = t[1];
    g.spec = t[2];
    g.unit = t[3];
    g.category = t[4];
    g.barcode = t[5];
    g.remark = t[6];
    for (size_t i = 0; i < 5; ++i)
        g.ext[i] = t[7 + i];
    // A row with a code is skipped if that code exists in the ledger; any row is skipped if its
    // name and spec exist, so codeless rows are matched by name and spec alone.
    if ((!g.code.empty() && FindGoodsByCode(w, ledgerId, g.code)) || GoodsNameSpecTaken(w, ledgerId, g.name, g.spec))
        return { RowOutcome::Skipped, {} };
    InsertGoods(w, ledgerId, g, now);
    return {};
}

RowOutcome SaveCompanyRow(Db& w, std::int64_t ledgerId, const Json& row, std::int64_t now)
{
    static const TextRule kRules[] = {
        { "name", "单位名称", kCompanyNameMax },
        { "contact", "联系人", kCompanyContactMax },
        { "phone", "电话", kCompanyPhoneMax },
        { "address", "地址", kCompanyAddressMax },
        { "remark", "备注", kCompanyRemarkMax },
    };
    std::vector<std::string> t;
    std::string msg = ReadTexts(row, kRules, std::size(kRules), t);
    if (msg.empty() && t[0].empty())
        msg = kMsgCompanyNoName;
    if (!msg.empty())
        return { RowOutcome::Failed, msg };
    NewCompany c;
    c.name = t[0];
    c.contact = t[1];
    c.phone = t[2];
    c.address = t[3];
    c.remark = t[4];
    // Company rows are matched by name only.
    if (CompanyNameTaken(w, ledgerId, c.name, 0))
        return { RowOutcome::Skipped, {} };
    InsertCompany(w, ledgerId, c, now);
    return {};
}

using RowSaver = std::function<RowOutcome(Db&, std::int64_t, const Json&, std::int64_t)>;

// Whether the JSON text is an array of more than `max` elements, told from its commas without building a
// value: millions of tiny rows cost far more as values than as text. Text that is no array gives false and
// is left to the parser.
bool ArrayLongerThan(std::string_view text, size_t max)
{
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || text[i] != '[')
        return false;
    size_t depth = 0;
    size_t commas = 0;
    bool element = false; // something stands at the top level
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string.
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                inString = false;
            continue;
        }
        switch (ch) {
        case '"':
            inString = true;
            element = true;
            break;
        case '[':
        case '{':
            // Only containers nested in the outer array count as elements; the outer '[' itself is
            // depth 1.
            if (++depth > 1)
                element = true;
            break;
        case ']':
        case '}':
            // A closing bracket at depth 1 ends the outer array before the comma count reached
            // `max`.
            if (depth-- <= 1)
                return false; // the array ends within the limit
            break;
        case ',':
            // n top-level commas mean n + 1 elements, so reaching `max` commas means more than
            // `max`: with max 2, "[1,2,3]" returns true at its second comma.
            if (depth == 1 && ++commas >= max)
                return true;
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        default:
            element = true;
        }
    }
    return element && commas >= max;
}

Reply BatchSave(RequestContext& ctx, const RowSaver& save)
{
    if (!ctx.can("jc:add"))
        return NoRight();
    const std::string text = ctx.param("items");
    // Refuses oversized batches from the text alone, before any Json values are built.
    if (ArrayLongerThan(text, size_t(kBatchMaxRows)))
        return Fail(kMsgBatchTooMany, kRetBadRequest);
    Json items;
    if (!qv::ParseJson(text, items) || !items.is_array())
        return Fail(kMsgBatchBadItems, kRetBadRequest);
    if (items.empty())
        return Fail(kMsgBatchEmpty, kRetBadRequest);
    // Checked again on the parsed array, whose size is what the loop walks.
    if (items.size() > size_t(kBatchMaxRows))
        return Fail(kMsgBatchTooMany, kRetBadRequest);

    std::int64_t added = 0, skipped = 0, failMore = 0;
    Json fails = Json::array();
    // Every row of the batch is saved with this one timestamp.
    const std::int64_t now = NowSeconds();
    Database::Writer w = ctx.db.write();
    // All rows share one transaction, committed only after the loop, and the lookups use the same
    // writer as the inserts, so a row repeating an earlier row of the same batch is skipped.
    Tx tx(*w);
    for (size_t i = 0; i < items.size(); ++i) {
        const Json& row = items[i];
        // A row that is not an object fails with kMsgBatchBadRow and never reaches the saver.
        RowOutcome out
            = row.is_object() ? save(*w, ctx.ledgerId, row, now) : RowOutcome { RowOutcome::Failed, kMsgBatchBadRow };
        if (out.kind == RowOutcome::Added) {
            ++added;
        } else if (out.kind == RowOutcome::Skipped) {
            ++skipped;
        } else if (fails.size() < size_t(kBatchFailListed)) {
            auto [n, label] = RowLabel(row, i);
            // The message is prefixed with the row's label, as in "第3行：商品名称不能超过…个字".
            fails.push_back(Json { { "row", n }, { "msg", label + "：" + out.msg } });
        } else {
            ++failMore;
        }
    }
    tx.commit();
    Json data = Json::object();
    data["ok"] = added;
    data["skip"] = skipped;
    data["fail"] = std::move(fails);
    data["fail_more"] = failMore;
    return Ok(std::move(data), kMsgBatchDone);
}

} // namespace

Reply ActGoodsBatchSave(RequestContext& ctx)
{
    return BatchSave(ctx, SaveGoodsRow);
}

Reply ActCompanyBatchSave(RequestContext& ctx)
{
    return BatchSave(ctx, SaveCompanyRow);
}

} // namespace qvs
