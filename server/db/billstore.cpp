#include "server/db/billstore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <sodium.h>

#include "core/numfmt.h"
#include "server/db/db.h"

namespace qvs {

namespace {

constexpr const char* kBillColumns
    = "id, uid, type, bill_no, bill_date, company_name, receiver, tel, address, salesman, remark, ext1, ext2, ext3, "
      "ext4, ext5, qty, total, maker_id, maker_name, created_at, updated_at, updated_by";

BillHeader ReadBill(const Stmt& st)
{
    BillHeader h;
    h.id = st.i64(0);
    h.uid = st.text(1);
    h.type = st.text(2);
    h.billNo = st.text(3);
    h.billDate = st.text(4);
    h.companyName = st.text(5);
    h.receiver = st.text(6);
    h.tel = st.text(7);
    h.address = st.text(8);
    h.salesman = st.text(9);
    h.remark = st.text(10);
    for (int i = 0; i < 5; ++i)
        h.ext[i] = st.text(11 + i);
    h.qty = st.f64(16);
    h.total = st.f64(17);
    h.makerId = st.i64(18);
    h.makerName = st.text(19);
    h.createdAt = st.i64(20);
    h.updatedAt = st.i64(21);
    h.updatedBy = st.i64(22);
    return h;
}

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Rounds a stored numeric member again on the way out (rows written by other tools included).
void RoundMember(qv::Json& line, const char* key, int decimals)
{
    auto it = line.find(key);
    if (it != line.end() && it->is_number_float())
        *it = qv::RoundDec(decimals, it->get<double>());
}

} // namespace

std::optional<BillHeader> FindBill(Db& db, std::int64_t ledgerId, std::string_view uid)
{
    Stmt st = db.prepare(std::string("SELECT ") + kBillColumns + " FROM bills WHERE uid = ? AND ledger_id = ?");
    st.bind(uid, ledgerId);
    if (!st.step())
        return std::nullopt;
    return ReadBill(st);
}

bool BillNoTaken(Db& db, std::int64_t ledgerId, std::string_view billNo, std::int64_t exceptBillId)
{
    Stmt st = db.prepare("SELECT id FROM bills WHERE ledger_id = ? AND bill_no = ?");
    st.bind(ledgerId, billNo);
    return st.step() && st.i64(0) != exceptBillId;
}

namespace {

// Longer than any stem and sequence a bill number can have (see NextBillNo).
constexpr size_t kNumberScanChars = 64;

// What automatic numbering writes after the stem: four digits, or more without a leading zero once the
// day has passed 9999 bills. A typed number of another shape is no step of the sequence.
bool IsAutomaticSequence(std::string_view tail)
{
    return tail.size() >= 4 && AllDigits(tail) && (tail.size() == 4 || tail.front() != '0');
}

// Decimal digits plus one, as long as it needs to be: the sequence never runs out.
std::string IncrementDigits(std::string digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

} // namespace

std::string NextBillNo(Db& db, std::int64_t ledgerId, std::string_view prefix, std::string_view yyyymmdd)
{
    const std::string stem = std::string(prefix) + std::string(yyyymmdd);
    size_t stemChars = 0;
    for (unsigned char c : stem)
        stemChars += (c & 0xC0) != 0x80;
    // Typed numbers hold at most 50 characters, and the sequence outgrows the longest of them by one digit at
    // most, so no automatic tail is longer than this. Of one length, the largest automatic tail is the
    // highest, and the longest length present wins; the bills_no_len index gives the top of each length at
    // once. Typed numbers of another shape inside a range are stepped over.
    size_t longest = stemChars < kNumberScanChars ? kNumberScanChars - stemChars : 4;
    // No length above the ledger's longest number is present: one look at the top of the index spares the
    // probes of every longer length (most ledgers' numbers are far shorter than the longest allowed).
    Stmt top = db.prepare("SELECT max(length(bill_no)) FROM bills WHERE ledger_id = ?");
    top.bind(ledgerId);
    const std::int64_t present = top.step() && !top.isNull(0) ? top.i64(0) : 0;
    if (present < std::int64_t(stemChars + 4))
        return stem + IncrementDigits("0000");
    longest = std::min(longest, size_t(present) - stemChars);
    std::string highest = "0000";
    Stmt st = db.prepare("SELECT bill_no FROM bills WHERE ledger_id = ? AND length(bill_no) = ? AND bill_no >= ? "
                         "AND bill_no <= ? ORDER BY bill_no DESC");
    bool found = false;
    for (size_t digits = std::max<size_t>(longest, 4); digits >= 4 && !found; --digits) {
        st.reset();
        const std::string low = stem + (digits == 4 ? "0000" : "1" + std::string(digits - 1, '0'));
        st.bind(ledgerId, std::int64_t(stemChars + digits), low, stem + std::string(digits, '9'));
        while (st.step()) {
            const std::string no = st.text(0);
            const std::string_view tail = std::string_view(no).substr(stem.size());
            if (IsAutomaticSequence(tail)) {
                highest = std::string(tail);
                found = true;
                break;
            }
        }
    }
    // The result has the automatic shape and is above every number of that shape, so it is free.
    return stem + IncrementDigits(highest);
}

std::string ReserveBillNo(Db& writer, std::int64_t ledgerId, std::string_view prefix, std::string_view yyyymmdd)
{
    const std::string stem = std::string(prefix) + std::string(yyyymmdd);
    std::string next = NextBillNo(writer, ledgerId, prefix, yyyymmdd);
    Stmt last = writer.prepare("SELECT last_tail FROM bill_no_reserved WHERE ledger_id = ? AND stem = ?");
    last.bind(ledgerId, stem);
    if (last.step()) {
        // Tails of the automatic shape: the longer one is the higher, and of one length the text orders them.
        const std::string reserved = last.text(0);
        const std::string tail = next.substr(stem.size());
        if (reserved.size() > tail.size() || (reserved.size() == tail.size() && reserved >= tail))
            next = stem + IncrementDigits(reserved);
    }
    last.reset();
    writer
        .prepare("INSERT INTO bill_no_reserved (ledger_id, stem, last_tail) VALUES (?, ?, ?) "
                 "ON CONFLICT (ledger_id, stem) DO UPDATE SET last_tail = excluded.last_tail")
        .bind(ledgerId, stem, next.substr(stem.size()))
        .run();
    return next;
}

void InsertBill(Db& writer, std::int64_t ledgerId, BillHeader& h)
{
    writer
        .prepare("INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, receiver, tel, address, "
                 "salesman, remark, ext1, ext2, ext3, ext4, ext5, qty, total, maker_id, maker_name, created_at, "
                 "updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(ledgerId, h.uid, h.type, h.billNo, h.billDate, h.companyName, h.receiver, h.tel, h.address, h.salesman,
            h.remark, h.ext[0], h.ext[1], h.ext[2], h.ext[3], h.ext[4], h.qty, h.total, h.makerId, h.makerName,
            h.createdAt, h.updatedAt, h.updatedBy)
        .run();
    h.id = writer.lastInsertId();
}

void UpdateBill(Db& writer, const BillHeader& h)
{
    // Type, maker and creation time are the bill's for life and are not written here.
    writer
        .prepare("UPDATE bills SET bill_no = ?, bill_date = ?, company_name = ?, receiver = ?, tel = ?, "
                 "address = ?, salesman = ?, remark = ?, ext1 = ?, ext2 = ?, ext3 = ?, ext4 = ?, ext5 = ?, qty = ?, "
                 "total = ?, updated_at = ?, updated_by = ? WHERE id = ?")
        .bind(h.billNo, h.billDate, h.companyName, h.receiver, h.tel, h.address, h.salesman, h.remark, h.ext[0],
            h.ext[1], h.ext[2], h.ext[3], h.ext[4], h.qty, h.total, h.updatedAt, h.updatedBy, h.id)
        .run();
}

namespace {

// The insert of `rows` lines in one statement (rows: 32, 16, 8, 4, 2 or 1).
const std::string& InsertLinesSql(size_t rows)
{
    static const std::array<std::string, 6> texts = [] {
        std::array<std::string, 6> t;
        for (size_t k = 0; k < t.size(); ++k) {
            t[k] = "INSERT INTO bill_lines (bill_id, ledger_id, line_no, goods_id, code, name, spec, unit, qty, price, "
                   "amount, remark, ext1, ext2, ext3, ext4, ext5, data) VALUES ";
            for (size_t r = 0; r < (size_t(1) << k); ++r)
                t[k] += r ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        }
        return t;
    }();
    size_t k = 0;
    while ((size_t(1) << k) < rows)
        ++k;
    return texts[k];
}

} // namespace

namespace {

void WriteBillLines(Db& writer, std::int64_t ledgerId, std::int64_t billId, const std::vector<BillLine>& lines)
{
    // Several lines per statement: each statement inside a transaction keeps its own journal of the pages it
    // touches, so one statement per line copied the same pages again for every line.
    static constexpr size_t kColumns = 18;
    int n = 0;
    for (size_t at = 0; at < lines.size();) {
        // Chunks of 32, 16, 8, 4, 2 or 1 lines: few statements per bill, few shapes in the statement cache.
        size_t rows = 32;
        while (rows > lines.size() - at)
            rows /= 2;
        Stmt st = writer.prepare(InsertLinesSql(rows));
        for (size_t r = 0; r < rows; ++r, ++at) {
            const BillLine& l = lines[at];
            const int base = int(r * kColumns);
            st.bindAt(base + 1, billId).bindAt(base + 2, ledgerId).bindAt(base + 3, ++n);
            // The lines outlive the statement: their texts are read in place.
            st.bindAt(base + 4, l.goodsId).bindKept(base + 5, l.code).bindKept(base + 6, l.name);
            st.bindKept(base + 7, l.spec).bindKept(base + 8, l.unit).bindAt(base + 9, l.qty);
            st.bindAt(base + 10, l.price).bindAt(base + 11, l.amount).bindKept(base + 12, l.remark);
            for (int e = 0; e < 5; ++e)
                st.bindKept(base + 13 + e, l.ext[size_t(e)]);
            if (l.dataText.empty())
                st.bindAt(base + 18, qv::DumpJson(l.data));
            else
                st.bindKept(base + 18, l.dataText);
        }
        st.run();
    }
}

} // namespace

BatchedTotals::BatchedTotals(Db& writer, bool on)
    : m_writer(writer)
    , m_on(on)
{
    // The row is the save's own (its savepoint's): it stands for the bill until the bill has an id.
    if (m_on)
        m_writer.prepare("INSERT INTO agg_bills_owed VALUES (-1)").run();
}

BatchedTotals::~BatchedTotals()
{
    if (!m_on)
        return;
    try {
        m_writer.prepare("DELETE FROM agg_bills_owed WHERE bill_id = -1").run();
    } catch (...) {
        // The caller's savepoint goes back, and the row with it.
    }
}

void BatchedTotals::end(std::int64_t billId)
{
    if (!m_on)
        return;
    m_on = false;
    m_writer.prepare("UPDATE agg_bills_owed SET bill_id = ? WHERE bill_id = -1").bind(billId).run();
}

void ReplaceBillLines(Db& writer, std::int64_t ledgerId, std::int64_t billId, const std::vector<BillLine>& lines)
{
    writer.prepare("DELETE FROM bill_lines WHERE bill_id = ?").bind(billId).run();
    WriteBillLines(writer, ledgerId, billId, lines);
}

qv::Json LoadBillLines(Db& db, std::int64_t billId)
{
    qv::Json items = qv::Json::array();
    // A line of a deleted goods record has lost its link (DeleteGoods): the editor must not offer the record.
    Stmt st = db.prepare("SELECT l.data, EXISTS (SELECT 1 FROM goods_gone g WHERE g.goods_id = l.goods_id) "
                         "FROM bill_lines l WHERE l.bill_id = ? ORDER BY l.line_no");
    st.bind(billId);
    while (st.step()) {
        qv::Json line;
        if (!qv::ParseJson(st.text(0), line) || !line.is_object())
            continue;
        if (st.i64(1) != 0)
            line["goods_id"] = 0;
        RoundMember(line, "qty", 4);
        RoundMember(line, "price", 4);
        RoundMember(line, "amount", 2);
        items.push_back(std::move(line));
    }
    return items;
}

std::string MakerDisplayName(Db& db, std::int64_t makerId, const std::string& snapshot)
{
    Stmt st = db.prepare("SELECT nickname, username FROM users WHERE id = ?");
    st.bind(makerId);
    if (!st.step())
        return snapshot;
    std::string nick = st.text(0);
    return nick.empty() ? st.text(1) : nick;
}

std::string NewBillUid()
{
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    // The time in milliseconds first (6 bytes), then 10 random bytes: uids of new bills follow one another in the
    // uid index, so a group of saves adds to one page of it instead of one page per bill.
    unsigned char buf[16];
    const auto ms = std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 0; i < 6; ++i)
        buf[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
    randombytes_buf(buf + 6, sizeof buf - 6);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : buf) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace qvs
