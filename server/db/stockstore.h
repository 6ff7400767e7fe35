#pragma once
// Stock and its movements, summed from the bill lines when asked: purchase in and sales return add, sales out
// and purchase return take away. Nothing here keeps a running total. Quantities are summed in whole
// ten-thousandths (lines hold at most 4 decimals), so a group whose movements cancel is exactly 0. Every call
// is scoped by the ledger.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvs {

class Db;

// The ledger setting that holds the grouping keys as the JSON text of an array of strings.
inline constexpr const char* kStockGroupSettingKey = "stock_group_fields";
inline constexpr std::int64_t kQtyUnitsPerOne = 10000;

// The keys a stock group may be told apart by, in the dialog's order: "code", "name", "spec", "unit", "ext1"
// to "ext5". Each names the bill-line column of the same name; nothing else reaches the SQL.
const std::vector<std::string>& StockGroupKeyList();
bool IsStockGroupKey(std::string_view key);
// Goods code, name, spec and unit.
std::vector<std::string> DefaultStockGroup();

// The stored keys that are still known, duplicates dropped; the default when none is left.
std::vector<std::string> ReadStockGroup(Db& db, std::int64_t ledgerId);
// Inside the writer's connection; `keys` must be known keys, at least one.
void SaveStockGroup(Db& writer, std::int64_t ledgerId, const std::vector<std::string>& keys);

// +1 for "in" and "sr", -1 for "out" and "pr", 0 for anything else.
int StockSign(std::string_view billType);

struct StockGroup
{
    std::vector<std::string> values; // one per key, in the keys' order
    std::int64_t units = 0; // quantity in stock, in ten-thousandths
};

struct StockPage
{
    std::int64_t total = 0; // groups matching
    std::int64_t sumUnits = 0; // over every matching group
    std::vector<StockGroup> rows; // the asked slice, sorted by the keys in order
};

// Groups the ledger's stock totals by `keys` (known keys only), in the order of the keys' texts in turn
// (bytewise), as of the snapshot `db` is in (stocksearch.h). With a keyword, the groups one of whose totals holds
// it in code, name or a custom field, so a shown quantity is always the whole group's.
StockPage PageStock(Db& db, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword,
    std::int64_t offset, std::int64_t limit);

struct StockLogFilter
{
    std::string type; // "in", "pr", "out", "sr"; empty: every type
    std::string sdate; // inclusive bounds on the bill date, "yyyy-mm-dd"; empty: not applied
    std::string edate;
    std::string keyword; // bill number, company, goods code, name or spec, remark; empty: all
};

// One bill line seen as a movement of stock.
struct StockMove
{
    std::string billUid;
    std::string billNo;
    std::string billType;
    std::string billDate;
    std::string companyName;
    std::string code;
    std::string name;
    std::string spec;
    std::string unit;
    std::array<std::string, 5> ext;
    std::string remark; // the line's, else the bill's
    std::int64_t units = 0; // signed change, in ten-thousandths
};

std::int64_t CountStockLog(Db& db, std::int64_t ledgerId, const StockLogFilter& f);
// Newest bill date first, the later bill first within a day, lines in bill order.
std::vector<StockMove> PageStockLog(
    Db& db, std::int64_t ledgerId, const StockLogFilter& f, std::int64_t offset, std::int64_t limit);

} // namespace qvs
