/*
 * Widget-free rules for bill lines, where each line is a JSON object of goods texts and money
 * numbers. ReadNumber and ReadJsonNumber read numbers leniently, so a missing, textual or
 * non-finite member counts as 0, and every write goes through SetMember. ApplyGoods and
 * UpdateLineFromText change lines as the grid is used, and both recompute the amount as quantity
 * times price rounded to 2 decimals. BillTotal and CheckLines read those same lines before
 * SummaryText and SaveParams turn them, with the header, into the bottom line and the save
 * request.
 */
#include "modules/bill/billlines.h"

#include <cmath>

#include "app/tsysmain.h"
#include "app/u_data.h"
#include "core/billtypes.h"
#include "core/numfmt.h"
#include "modules/common/billcolumns.h"

namespace qv::bill {

namespace {

// Text members copied as strings from a goods record into a line; NewEmptyLine also uses them to
// fix the members' order.
const char* const kTextKeys[] = { "code", "name", "spec", "unit" };
const char* const kExtKeys[] = { "ext1", "ext2", "ext3", "ext4", "ext5" };

// A typed or received number; anything unreadable or not finite is 0.
double ReadNumber(const QString& text)
{
    bool ok = false;
    // Text such as "12abc" fails to parse and gives 0; a parsed value that is infinite or NaN is
    // rejected by std::isfinite and also gives 0.
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A member may arrive as a JSON number or as numeric text, so both are accepted; booleans, null,
// objects and arrays give 0.
double ReadJsonNumber(const qv::Json& v)
{
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? d : 0.0;
    }
    if (v.is_string())
        return ReadNumber(QString::fromStdString(v.get<std::string>()));
    return 0.0;
}

} // namespace

qv::Json NewEmptyLine()
{
    qv::Json line = qv::Json::object();
    line["goods_id"] = 0.0;
    for (const char* k : kTextKeys)
        line[k] = "";
    line["price"] = 0.0;
    line["qty"] = 0.0;
    line["amount"] = 0.0;
    line["remark"] = "";
    for (const char* k : kExtKeys)
        line[k] = "";
    return line;
}

double LineNumber(const qv::Json& line, const char* key)
{
    if (!line.is_object())
        return 0.0;
    auto it = line.find(key);
    return it == line.end() ? 0.0 : ReadJsonNumber(*it);
}

QString LineText(const qv::Json& line, const char* key)
{
    return QString::fromStdString(qv::JsonStr(line, key));
}

void SetMember(qv::Json& line, const char* key, qv::Json value)
{
    line.erase(key);
    line[key] = std::move(value);
}

double GoodsPrice(const qv::Json& goods, const char* priceKey)
{
    const double p = qv::RoundPrice(LineNumber(goods, priceKey));
    return p > 0 ? p : 0.0;
}

long long GoodsId(const qv::Json& goods)
{
    const double id = LineNumber(goods, "id");
    // The range rejects 0, negatives and anything below 1, and keeps the cast well inside long
    // long; a fraction is truncated, e.g. 12.7 gives 12 and 0.5 gives 0.
    return id >= 1 && id < 9e15 ? static_cast<long long>(id) : 0;
}

void FillLineFromGoods(qv::Json& line, const qv::Json& goods, double qty, const char* priceKey)
{
    // A null or other non-object line is replaced whole, so the member writes below have an object
    // to go into.
    if (!line.is_object())
        line = qv::Json::object();
    SetMember(line, "goods_id", static_cast<double>(GoodsId(goods)));
    for (const char* k : kTextKeys)
        SetMember(line, k, qv::JsonStr(goods, k));
    const double price = GoodsPrice(goods, priceKey);
    SetMember(line, "price", price);
    SetMember(line, "qty", qty);
    // The amount is quantity times price rounded to 2 decimals, e.g. 3 at 2.50 gives 7.50.
    SetMember(line, "amount", qv::RoundDec(2, qty * price));
    // Only the remark survives from the old line; every other member is overwritten from the goods
    // record.
    if (!line.contains("remark"))
        line["remark"] = "";
    for (const char* k : kExtKeys)
        SetMember(line, k, qv::JsonStr(goods, k));
}

int ApplyGoods(qv::Json& lines, const qv::Json& goods, int row, const char* priceKey)
{
    const long long id = GoodsId(goods);
    if (id <= 0 || !lines.is_array())
        return 0;
    const int count = static_cast<int>(lines.size());
    // `row` is 1-based and `i` is the 0-based slot. A row of 0 or less, or more than one past the
    // end, falls back to appending: with 3 lines, row 9 gives i = 3, and row 4 gives i = 3 as
    // well.
    int i = row - 1;
    if (i < 0 || i > count)
        i = count;
    if (i < count) {
        qv::Json& line = lines[i];
        // The comparison goes through LineNumber, so a goods_id stored as numeric text still
        // matches.
        if (static_cast<long long>(LineNumber(line, "goods_id")) == id) {
            // The same goods on its own row adds one, e.g. qty 2 at price 3.5 becomes 3 with
            // amount 10.50. The line's stored price is used, not the goods record's current one.
            const double qty = qv::RoundQty(LineNumber(line, "qty") + 1);
            SetMember(line, "qty", qty);
            SetMember(line, "amount", qv::RoundDec(2, qty * LineNumber(line, "price")));
        } else {
            FillLineFromGoods(line, goods, 1, priceKey);
        }
    } else {
        qv::Json line = qv::Json::object();
        FillLineFromGoods(line, goods, 1, priceKey);
        lines.push_back(std::move(line));
    }
    // The 1-based row actually touched; after an append it is the new last row.
    return i + 1;
}

bool UpdateLineFromText(qv::Json& line, int id, const QString& text)
{
    if (id == ColQty || id == ColPrice) {
        // Clamped to 0 after rounding, so typing "-2" in the quantity column stores 0 and the
        // amount becomes 0.
        double v = id == ColQty ? qv::RoundQty(ReadNumber(text)) : qv::RoundPrice(ReadNumber(text));
        if (v < 0)
            v = 0;
        SetMember(line, id == ColQty ? "qty" : "price", v);
        // The amount uses the other number as it is stored in the line, e.g. typing qty 4 on a
        // line priced 2.5 gives amount 10.
        const double other = LineNumber(line, id == ColQty ? "price" : "qty");
        const double amount = qv::RoundDec(2, v * other);
        SetMember(line, "amount", amount);
        return true;
    }
    const char* key = ColumnLineKey(id);
    // Sequence and amount text is never written back. A column whose line key is empty is skipped
    // too, and the function returns false for all of these.
    if (id != ColSeq && id != ColAmount && *key)
        SetMember(line, key, text.toStdString());
    return false;
}

double BillTotal(const qv::Json& lines)
{
    double sum = 0;
    if (lines.is_array())
        for (const auto& l : lines)
            sum += LineNumber(l, "amount");
    // The stored amounts are summed first and rounded once, which removes the floating point drift
    // of adding many 2-decimal values.
    return qv::RoundDec(2, sum);
}

LinesCheck CheckLines(const qv::Json& lines)
{
    LinesCheck r;
    int n = 0;
    if (lines.is_array()) {
        for (const auto& line : lines) {
            ++n;
            // A line is named by its name, or by its code when the name is blank.
            QString ident = LineText(line, "name").trimmed();
            if (ident.isEmpty())
                ident = LineText(line, "code").trimmed();
            const double qty = LineNumber(line, "qty");
            // A line with neither name nor code is skipped when empty. It fails the check when it
            // carries a quantity or an amount, so a priced line without a name is never silently
            // dropped.
            if (ident.isEmpty()) {
                if (qty > 0 || LineNumber(line, "amount") > 0) {
                    r.message = QString::fromUtf8("第 %1 行请填写商品名称或编码").arg(n);
                    r.row = n;
                    r.items = qv::Json::array();
                    return r;
                }
                continue;
            }
            // On either failure `items` is reset to an empty array, so a caller that checks only
            // `items` never sends a partial list.
            if (qty > 0) {
                r.items.push_back(line);
            } else {
                r.message = QString::fromUtf8("第 %1 行数量必须大于 0").arg(n);
                r.row = n;
                r.items = qv::Json::array();
                return r;
            }
        }
    }
    // Lines that are all blank leave `items` empty, which gives this message with `row` still 0.
    if (r.items.empty())
        r.message = QString::fromUtf8("请先添加商品明细");
    return r;
}

QStringList SaveParams(const BillHeader& h, const qv::Json& items, bool autoGoods)
{
    QStringList p;
    p << "s=Xbill.save"
      << "bill_uid=" + h.uid << "type=" + h.type << "bill_no=" + h.billNo
      << "bill_date=" + h.billDate.toString("yyyy-MM-dd") << "company_name=" + h.company << "receiver=" + h.receiver
      << "tel=" + h.tel << "address=" + h.address << "salesman=" + h.salesman << "remark=" + h.remark;
    // The five header extension fields go out as ext1 to ext5.
    for (int i = 0; i < 5; ++i)
        p << QString("ext%1=").arg(i + 1) + h.ext[i];
    p << "items=" + QString::fromStdString(qv::DumpJson(items));
    // auto_goods is sent only when the caller asks for it and the bill type allows it.
    if (autoGoods && qv::BillTypeOrDefault(h.type.toStdString()).autoGoods)
        p << "auto_goods=1";
    return p;
}

QDate ParseBillDate(const QString& text)
{
    // Only the first 10 characters are parsed, which drops a trailing time of day; the second
    // format accepts a month and day without leading zeros.
    const QString t = text.trimmed().left(10);
    QDate d = QDate::fromString(t, "yyyy-MM-dd");
    if (!d.isValid())
        d = QDate::fromString(t, "yyyy-M-d");
    // An unreadable date becomes today rather than failing the load.
    return d.isValid() ? d : QDate::currentDate();
}

QString MakerName(const Tsysmain* s)
{
    // The trimmed nickname wins, then the trimmed user name; a null pointer, or both blank, falls
    // through to the fixed default.
    if (s) {
        if (!s->Nickname.trimmed().isEmpty())
            return s->Nickname.trimmed();
        if (!s->Username.trimmed().isEmpty())
            return s->Username.trimmed();
    }
    return QString::fromUtf8("系统管理员");
}

QString SummaryText(const QString& billType, double total, std::optional<double> debt, double paid)
{
    const auto& t = qv::BillTypeOrDefault(billType.toStdString());
    const QString unknown = "--";
    // Accumulated debt is total plus previous debt minus paid, e.g. 100 + 50 − 30 = 120.
    return QString::fromUtf8("本单合计 ") + qv::FormatMoneyQ(total) + QString::fromUtf8("    历史欠款 ")
        + (debt ? qv::FormatMoneyQ(*debt) : unknown) + "    " + QString::fromUtf8(t.paidCaption) + " "
        + qv::FormatMoneyQ(paid) + QString::fromUtf8("    累计欠款 ")
        + (debt ? qv::FormatMoneyQ(total + *debt - paid) : unknown);
}

} // namespace qv::bill
