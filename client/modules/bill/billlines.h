#pragma once
// The bill line objects and the rules the bill editor applies to them, apart from any widget: filling a
// line from a goods record, writing a typed cell into its line, checking the lines before a save, and the
// parameter list of the save itself.
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "core/json.h"

class Tsysmain;

namespace qv::bill {

// A line typed by hand: "goods_id", "price", "qty", "amount" 0 and every text member empty, in the order the
// server and the print data expect.
qv::Json NewEmptyLine();

// A numeric member read as a JSON number or as text that reads as a finite number; otherwise 0.
double LineNumber(const qv::Json& line, const char* key);
QString LineText(const qv::Json& line, const char* key);
// Replaces a member: removed and appended again (member order carries no meaning).
void SetMember(qv::Json& line, const char* key, qv::Json value);

// The goods record's price for the bill type (`priceKey` "cost_price" or "sale_price"), rounded to the
// price decimals; unreadable or negative gives 0.
double GoodsPrice(const qv::Json& goods, const char* priceKey);
// The goods record's "id" as a whole number; 0 when missing or unreadable.
long long GoodsId(const qv::Json& goods);

// Fills a line from a goods record with the quantity `qty`; an existing "remark" stays.
void FillLineFromGoods(qv::Json& line, const qv::Json& goods, double qty, const char* priceKey);

// Puts goods on grid row `row` (1-based) of `lines`: the same goods there add 1 to the quantity, other
// goods replace the line (keeping its remark), a row beyond the lines appends a new line. Returns the
// 1-based row used, or 0 when the goods record has no id above 0.
int ApplyGoods(qv::Json& lines, const qv::Json& goods, int row, const char* priceKey);

// Writes the text of column `id` into the line. Quantity and price are read, rounded and kept >= 0, and the
// amount recomputed; returns true when the amount was recomputed (ids 5 and 6).
bool UpdateLineFromText(qv::Json& line, int id, const QString& text);

// Sum of the lines' amounts as stored, rounded to 2 decimals once.
double BillTotal(const qv::Json& lines);

// The line check before a save. On success `items` holds copies of the lines to send and `message` is
// empty; otherwise `message` is the first failure and `row` the 1-based grid row it names (0 for none).
struct LinesCheck
{
    qv::Json items = qv::Json::array();
    QString message;
    int row = 0;
};
LinesCheck CheckLines(const qv::Json& lines);

// The header of a bill as the save sends it (texts already trimmed by the caller).
struct BillHeader
{
    QString uid;
    QString type;
    QString billNo;
    QDate billDate;
    QString company;
    QString receiver;
    QString tel;
    QString address;
    QString salesman;
    QString remark;
    std::array<QString, 5> ext;
};

// The Xbill.save parameters in the order the server signs and reads them, without token, t and r.
QStringList SaveParams(const BillHeader& h, const qv::Json& items, bool autoGoods);

// "yyyy-mm-dd" from the start of the text (time of day ignored); anything else gives today.
QDate ParseBillDate(const QString& text);

// The signed-in user's nickname, else the user name, else "系统管理员".
QString MakerName(const Tsysmain* s);

// The bottom line of the editor: total, previous debt, paid amount and accumulated debt. An unknown debt
// shows "--" for the previous and the accumulated debt.
QString SummaryText(const QString& billType, double total, std::optional<double> debt, double paid);

} // namespace qv::bill
