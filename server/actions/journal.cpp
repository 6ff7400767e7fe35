#include "server/actions/journal.h"
#include "server/http/savekey.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/bills.h"
#include "server/actions/journalstats.h"
#include "server/actions/requestparams.h"
#include "server/db/billstore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/journalstore.h"
#include "server/db/pagetotals.h"

namespace qvs {

void RegisterJournalActions(ActionTable& t)
{
    t.add("Xjz.page", ActJzPage);
    t.add("Xjz.save", IdempotentSave(ActJzSave, "id"));
    t.add("Xjz.del", ActJzDel);
    t.add("Xjz.stat", ActJzStat);
}

namespace {

const char* kGroup = "cw";
const char* const kPayMethods[] = { "cash", "wx", "ali", "bank", "other" };

std::string TooLong(const std::string& what, size_t maxChars)
{
    return what + "不能超过" + std::to_string(maxChars) + "个字";
}

double Money(std::int64_t fen)
{
    return qv::RoundDec(2, double(fen) / 100.0);
}

// A plain decimal text ("12.50", "8"); false for anything else, blanks around allowed.
bool ParseDecimal(const std::string& text, double& out)
{
    const std::string s = qv::TrimCtl(text);
    if (s.empty())
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// "0" (or nothing) both, "1" income, "2" expense; -1 for anything else.
int ParseIoFilter(const std::string& text)
{
    const std::string s = qv::TrimCtl(text);
    if (s.empty() || s == "0")
        return 0;
    if (s == "1" || s == "2")
        return s[0] - '0';
    return -1;
}

// The list and statistics filter; a date that is not a real "yyyy-mm-dd" date is not applied, as in the bill
// lists. Gives false for a direction other than 0, 1 and 2.
bool ReadFilter(const RequestContext& ctx, JournalFilter& f)
{
    f.io = ParseIoFilter(ctx.param("io"));
    if (f.io < 0)
        return false;
    const std::string sdate = qv::TrimCtl(ctx.param("sdate"));
    const std::string edate = qv::TrimCtl(ctx.param("edate"));
    f.sdate = IsBillDate(sdate) ? sdate : std::string();
    f.edate = IsBillDate(edate) ? edate : std::string();
    f.keyword = qv::TrimCtl(ctx.param("keyword"));
    return true;
}

bool CanOpenJournal(const RequestContext& ctx)
{
    return qv::HasModuleAccess(ctx.roles(), ctx.permissions, kGroup);
}

std::string Right(const char* action)
{
    return std::string(kGroup) + ":" + action;
}

Json EntryJson(const JournalEntry& e)
{
    Json row = Json::object();
    row["id"] = e.id;
    row["biz_date"] = e.bizDate;
    row["io"] = std::to_string(e.io);
    row["category"] = e.category;
    row["amount"] = Money(e.amountFen);
    row["pay_method"] = e.payMethod;
    row["company_name"] = e.companyName;
    row["remark"] = e.remark;
    row["display_name"] = e.displayName;
    row["bill_uid"] = e.billUid;
    row["bill_no"] = e.billNo;
    return row;
}

// Runs `change(writer, deltas)` in a transaction of its own; when it names entries taken out or put in, it is
// committed and the statistics are told what it did (journalstats.h), else its reply is given as it is. The
// statistics hear of a change before its group commit; a failed group commit takes the numbers back, so it
// makes them forget the database's records, and is answered here, where it is seen.
template <class Change> Reply ChangeEntries(RequestContext& ctx, Change change)
{
    Reply reply = Ok();
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        const std::int64_t before = LedgerChangeNumber(*w, ctx.ledgerId, "journal");
        std::vector<JournalDelta> deltas;
        reply = change(*w, deltas);
        if (deltas.empty())
            return reply;
        const std::int64_t after = LedgerChangeNumber(*w, ctx.ledgerId, "journal");
        tx.commit();
        JournalStatReplies::shared().changed(ctx.db, ctx.ledgerId, before, after, std::move(deltas));
    }
    if (Database::TakeCommitFailure()) {
        JournalStatReplies::shared().forget(ctx.db);
        return Fail(ctx.db.writesStopped() ? kMsgWritesStopped : kMsgServerError, kRetServerError);
    }
    return reply;
}

} // namespace

bool IsPayMethodCode(std::string_view code)
{
    return std::find(std::begin(kPayMethods), std::end(kPayMethods), code) != std::end(kPayMethods);
}

Reply ActJzPage(RequestContext& ctx)
{
    if (!CanOpenJournal(ctx))
        return NoRight();
    JournalFilter f;
    if (!ReadFilter(ctx, f))
        return Fail(kMsgJzBadIo, kRetBadRequest);
    const PageParams paging = ReadPageParams(ctx, kJzPageDefaultSize, kJzPageMaxSize);
    const std::int64_t page = paging.page;
    const std::int64_t perPage = paging.perPage;

    Database::Reader r = ctx.db.read();
    ReadSnapshot snapshot(*r);
    const JournalSums sums = SumJournal(*r, ctx.ledgerId, f);
    Json items = Json::array();
    if ((page - 1) * perPage < sums.count) {
        for (const JournalEntry& e : PageJournal(*r, ctx.ledgerId, f, (page - 1) * perPage, perPage))
            items.push_back(EntryJson(e));
    }

    Json data = Json::object();
    data["items"] = std::move(items);
    data["total"] = sums.count;
    data["page"] = page;
    data["perpage"] = perPage;
    data["sum"] = Json { { "inc", Money(sums.incomeFen) }, { "exp", Money(sums.expenseFen) } };
    return Ok(std::move(data));
}

Reply ActJzSave(RequestContext& ctx)
{
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id < 0)
        return Fail(kMsgJzBadId, kRetBadRequest);
    if (!ctx.can(Right(id == 0 ? "add" : "edit")))
        return NoRight();

    // Everything that needs no database is checked before the writer is taken.
    JournalEntry e;
    e.bizDate = qv::TrimCtl(ctx.param("biz_date"));
    if (!IsBillDate(e.bizDate))
        return Fail(kMsgJzBadDate, kRetBadRequest);
    const std::string io = qv::TrimCtl(ctx.param("io"));
    if (io != "1" && io != "2")
        return Fail(kMsgJzBadIo, kRetBadRequest);
    e.io = io[0] - '0';
    e.category = qv::TrimCtl(ctx.param("category"));
    if (e.category.empty())
        return Fail(kMsgJzNoCategory, kRetBadRequest);
    if (Utf8Chars(e.category) > kJournalCategoryMax)
        return Fail(TooLong("类别", kJournalCategoryMax), kRetBadRequest);
    double amount = 0;
    if (!ParseDecimal(ctx.param("amount"), amount))
        return Fail(kMsgJzBadAmount, kRetBadRequest);
    // The range is checked before rounding: RoundDec works on values a ledger can hold.
    if (amount > kJzMaxAmount)
        return Fail(kMsgJzAmountTooLarge, kRetBadRequest);
    amount = amount > 0 ? qv::RoundDec(2, amount) : 0;
    if (amount <= 0)
        return Fail(kMsgJzAmountNotPositive, kRetBadRequest);
    e.amountFen = std::llround(amount * 100.0);
    e.payMethod = qv::TrimCtl(ctx.param("pay_method"));
    if (e.payMethod.empty())
        e.payMethod = "cash";
    if (!IsPayMethodCode(e.payMethod))
        return Fail(kMsgJzBadPayMethod, kRetBadRequest);
    e.companyName = qv::TrimCtl(ctx.param("company_name"));
    if (Utf8Chars(e.companyName) > kJournalCompanyMax)
        return Fail(TooLong("往来单位", kJournalCompanyMax), kRetBadRequest);
    e.remark = qv::TrimCtl(ctx.param("remark"));
    if (Utf8Chars(e.remark) > kJournalRemarkMax)
        return Fail(TooLong("备注", kJournalRemarkMax), kRetBadRequest);
    const bool linkBill = ctx.has("bill_uid");
    e.billUid = qv::TrimCtl(ctx.param("bill_uid"));

    const std::int64_t now = NowSeconds();
    e.updatedAt = now;
    e.updatedBy = ctx.userId;

    return ChangeEntries(ctx, [&](Db& w, std::vector<JournalDelta>& deltas) {
        if (!e.billUid.empty()) {
            std::optional<BillHeader> bill = FindBill(w, ctx.ledgerId, e.billUid);
            if (!bill)
                return Fail(kMsgJzBillNotFound);
            e.billNo = bill->billNo;
        }
        if (id == 0) {
            e.makerId = ctx.userId;
            e.makerName = MakerDisplayName(w, ctx.userId, ctx.username);
            e.createdAt = now;
            InsertJournalEntry(w, ctx.ledgerId, e);
            deltas.push_back(MakeJournalDelta(1, e));
        } else {
            std::optional<JournalEntry> old = FindJournalEntry(w, ctx.ledgerId, id);
            if (!old)
                return Fail(kMsgJzNotFound);
            e.id = id;
            // The journal page edits entries without naming their bill: an entry keeps its bill then.
            if (!linkBill) {
                e.billUid = old->billUid;
                e.billNo = old->billNo;
            }
            UpdateJournalEntry(w, ctx.ledgerId, e);
            deltas.push_back(MakeJournalDelta(-1, *old));
            deltas.push_back(MakeJournalDelta(1, e));
        }
        Reply saved = Ok(Json { { "id", e.id }, { "amount", Money(e.amountFen) } }, kMsgJzSaved);
        RememberSave(w, ctx, saved);
        return saved;
    });
}

Reply ActJzDel(RequestContext& ctx)
{
    if (!ctx.can(Right("del")))
        return NoRight();
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id <= 0)
        return Fail(kMsgJzNotFound);
    return ChangeEntries(ctx, [&](Db& w, std::vector<JournalDelta>& deltas) {
        const std::optional<JournalEntry> old = FindJournalEntry(w, ctx.ledgerId, id);
        if (!old || !DeleteJournalEntry(w, ctx.ledgerId, id))
            return Fail(kMsgJzNotFound);
        deltas.push_back(MakeJournalDelta(-1, *old));
        return Ok(Json::object(), kMsgJzDeleted);
    });
}

Reply ActJzStat(RequestContext& ctx)
{
    if (!CanOpenJournal(ctx))
        return NoRight();
    JournalFilter f;
    if (!ReadFilter(ctx, f))
        return Fail(kMsgJzBadIo, kRetBadRequest);
    // Kept per ledger and filter and brought up to date from the saves since (journalstats.h).
    Reply reply = Ok();
    Database::Reader r = ctx.db.read();
    ReadSnapshot snapshot(*r);
    const std::int64_t changes = LedgerChangeNumber(*r, ctx.ledgerId, "journal");
    reply.dataText = JournalStatReplies::shared().reply(ctx.db, *r, ctx.ledgerId, f, changes);
    return reply;
}

} // namespace qvs
