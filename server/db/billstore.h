#pragma once
// Bills and their lines as stored; every call is scoped by the ledger.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qvs {

class Db;

struct BillHeader
{
    std::int64_t id = 0;
    std::string uid;
    std::string type;
    std::string billNo;
    std::string billDate; // "yyyy-mm-dd"
    std::string companyName;
    std::string receiver;
    std::string tel;
    std::string address;
    std::string salesman;
    std::string remark;
    std::array<std::string, 5> ext;
    double qty = 0;
    double total = 0;
    std::int64_t makerId = 0;
    std::string makerName; // the maker's display name when the bill was made
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::int64_t updatedBy = 0;
};

// A checked line: the columns stock and lookups query, and the whole object as the client sent it (with the
// amounts recomputed and the goods link set).
struct BillLine
{
    std::int64_t goodsId = 0;
    std::string code;
    std::string name;
    std::string spec;
    std::string unit;
    double qty = 0;
    double price = 0;
    double amount = 0;
    std::string remark;
    std::array<std::string, 5> ext;
    qv::Json data;
    std::string dataText; // data as stored; made before the writer is taken (empty: made when written)
};

std::optional<BillHeader> FindBill(Db& db, std::int64_t ledgerId, std::string_view uid);

// Another bill of the ledger (not `exceptBillId`) already has this number.
bool BillNoTaken(Db& db, std::int64_t ledgerId, std::string_view billNo, std::int64_t exceptBillId);

// `prefix` + `yyyymmdd` + a sequence of at least 4 digits, one above the highest automatic-looking number the
// ledger holds for that prefix and day (4 digits, or more without a leading zero); typed numbers of
// another shape are passed over, and the sequence grows a digit rather than running out.
std::string NextBillNo(Db& db, std::int64_t ledgerId, std::string_view prefix, std::string_view yyyymmdd);
// Inside the writer's transaction: the next automatic number (as NextBillNo), also above every number handed
// out before for that prefix and day, and reserved, so that no one else is ever given it, saved or not.
// Two editors opened at once get numbers of their own; a bill never saved leaves a gap.
std::string ReserveBillNo(Db& writer, std::int64_t ledgerId, std::string_view prefix, std::string_view yyyymmdd);

// Inside the writer's transaction. InsertBill sets h.id.
void InsertBill(Db& writer, std::int64_t ledgerId, BillHeader& h);
void UpdateBill(Db& writer, const BillHeader& h);
void ReplaceBillLines(Db& writer, std::int64_t ledgerId, std::int64_t billId, const std::vector<BillLine>& lines);

// While it is on (inside a save's savepoint, for a holder whose Writer::batchTotals() said yes), the bill and the
// lines written leave their running totals owed, for the group's commit to add, instead of adding them row by
// row; end() names the bill. Only one new bill and its lines may be written meanwhile: the group's owed totals are
// added before the next holder that takes the writer with Totals::Now, but nothing adds them before another
// change this holder makes.
class BatchedTotals
{
public:
    BatchedTotals(Db& writer, bool on);
    ~BatchedTotals();
    BatchedTotals(const BatchedTotals&) = delete;
    BatchedTotals& operator=(const BatchedTotals&) = delete;
    // Names the bill whose totals are owed (before the rest of the save); without it the destructor takes the
    // switch back.
    void end(std::int64_t billId);

private:
    Db& m_writer;
    bool m_on;
};

// The stored line objects in order.
qv::Json LoadBillLines(Db& db, std::int64_t billId);

// The maker's nickname, else user name; `snapshot` when the account is gone.
std::string MakerDisplayName(Db& db, std::int64_t makerId, const std::string& snapshot);

// A fresh bill uid (32 hex digits): the time in milliseconds, then 80 random bits.
std::string NewBillUid();

} // namespace qvs
