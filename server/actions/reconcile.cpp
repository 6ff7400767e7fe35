#include "server/actions/reconcile.h"

#include <algorithm>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/bills.h"
#include "server/actions/requestparams.h"
#include "server/db/db.h"
#include "server/db/debtstore.h"
#include "server/db/keptperiods.h"
#include "server/db/listcache.h"

namespace qvs {

void RegisterReconcileActions(ActionTable& t)
{
    t.add("Xdz.summary", ActDzSummary);
    t.add("Xdz.detail", ActDzDetail);
    t.add("Xbill.companyDebts", ActCompanyDebts);
    t.add("Xbill.debt", ActBillDebt);
}

namespace {

double Money(std::int64_t fen)
{
    return qv::RoundDec(2, double(fen) / 100.0);
}

// "cg" purchase, "xs" sales; false for anything else.
bool ReadDzType(const RequestContext& ctx, DebtSide& side)
{
    const std::string t = qv::TrimCtl(ctx.param("dztype"));
    if (t != "cg" && t != "xs")
        return false;
    side = t == "cg" ? DebtSide::Purchase : DebtSide::Sales;
    return true;
}

bool CanOpenSide(const RequestContext& ctx, DebtSide side)
{
    return qv::HasModuleAccess(ctx.roles(), ctx.permissions, TypesOf(side).forward->group);
}

// A bound that is not a real date is not applied, as in the bill lists.
PeriodFilter ReadPeriod(const RequestContext& ctx)
{
    PeriodFilter p;
    const std::string sdate = qv::TrimCtl(ctx.param("sdate"));
    const std::string edate = qv::TrimCtl(ctx.param("edate"));
    p.sdate = IsBillDate(sdate) ? sdate : std::string();
    p.edate = IsBillDate(edate) ? edate : std::string();
    return p;
}

struct Paging
{
    std::int64_t page = 1;
    std::int64_t perPage = 20;
    // The slice [first, last) of `count` rows this page shows.
    size_t first(size_t count) const { return size_t(std::min<std::int64_t>((page - 1) * perPage, count)); }
    size_t last(size_t count) const { return size_t(std::min<std::int64_t>(page * perPage, count)); }
};

Paging ReadPaging(const RequestContext& ctx, int defaultSize)
{
    const PageParams q = ReadPageParams(ctx, defaultSize, kDebtPageMaxSize);
    Paging p;
    p.page = q.page;
    p.perPage = q.perPage;
    return p;
}

// "采购入库" for "in", as the bill lists name the types.
std::string TypeName(const qv::BillTypeInfo& info)
{
    const std::string title = info.title;
    const std::string suffix = "单";
    return title.size() > suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0
        ? title.substr(0, title.size() - suffix.size())
        : title;
}

} // namespace

Reply ActDzSummary(RequestContext& ctx)
{
    DebtSide side;
    if (!ReadDzType(ctx, side))
        return Fail(kMsgDzBadType, kRetBadRequest);
    if (!CanOpenSide(ctx, side))
        return NoRight();
    const PeriodFilter period = ReadPeriod(ctx);
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    const Paging paging = ReadPaging(ctx, kDzPageDefaultSize);
    Json items = Json::array();
    auto addRow = [&items](const ReconcileCompany& c) {
        Json row = Json::object();
        row["company_name"] = c.companyName;
        row["bill_count"] = c.billCount;
        row["in_total"] = Money(c.forwardFen);
        row["out_total"] = Money(c.backFen);
        row["net_total"] = Money(c.netFen());
        items.push_back(std::move(row));
    };
    auto reply = [&](std::int64_t total, std::int64_t forward, std::int64_t back) {
        Json data = Json::object();
        data["items"] = std::move(items);
        data["total"] = total;
        data["page"] = paging.page;
        data["perpage"] = paging.perPage;
        data["sum"] = Json { { "in_total", Money(forward) }, { "out_total", Money(back) },
            { "net_total", Money(forward - back) } };
        return Ok(std::move(data));
    };
    if (keyword.empty()) {
        // A period that holds every bill of the side is every company's kept totals, in page order; any other is
        // summed from the bills kept in memory, moved from the last such sum by the bills saved since.
        ReconcilePage page;
        std::shared_ptr<const PeriodSummary> sums;
        {
            Database::Reader r = ctx.db.read();
            ReadSnapshot snapshot(*r);
            if (!KeptReconcilePage(
                    *r, ctx.ledgerId, side, period, (paging.page - 1) * paging.perPage, paging.perPage, page))
                sums = KeptPeriodSummary(*r, ctx.ledgerId, side, period);
        }
        if (!sums) {
            for (const ReconcileCompany& c : page.rows)
                addRow(c);
            return reply(page.total, page.forwardFen, page.backFen);
        }
        for (size_t i = paging.first(sums->rows.size()); i < paging.last(sums->rows.size()); ++i)
            addRow(sums->rows[i]);
        return reply(std::int64_t(sums->rows.size()), sums->forwardFen, sums->backFen);
    }

    // A keyword: every company of the period is read and sorted for any page; that list is kept until the next
    // commit.
    static ListCache<std::vector<ReconcileCompany>> lists(64);
    std::shared_ptr<const std::vector<ReconcileCompany>> all;
    {
        const std::uint64_t state = ctx.db.commits();
        Database::Reader r = ctx.db.read();
        const std::string key = std::to_string(ctx.ledgerId) + (side == DebtSide::Purchase ? "\nin\n" : "\nout\n")
            + period.sdate + '\n' + period.edate + '\n' + keyword;
        all = lists.get(ctx.db, key, state, true, [&] {
            std::vector<ReconcileCompany> rows = ReconcileSummary(*r, ctx.ledgerId, side, period, keyword);
            // The largest business first; the name keeps the order fixed from page to page.
            std::sort(rows.begin(), rows.end(), [](const ReconcileCompany& a, const ReconcileCompany& b) {
                return a.netFen() != b.netFen() ? a.netFen() > b.netFen() : a.companyName < b.companyName;
            });
            return rows;
        });
    }
    const std::vector<ReconcileCompany>& rows = *all;

    std::int64_t forward = 0, back = 0;
    for (const ReconcileCompany& c : rows) {
        forward += c.forwardFen;
        back += c.backFen;
    }
    for (size_t i = paging.first(rows.size()); i < paging.last(rows.size()); ++i)
        addRow(rows[i]);
    return reply(std::int64_t(rows.size()), forward, back);
}

Reply ActDzDetail(RequestContext& ctx)
{
    DebtSide side;
    if (!ReadDzType(ctx, side))
        return Fail(kMsgDzBadType, kRetBadRequest);
    if (!CanOpenSide(ctx, side))
        return NoRight();
    const std::string company = qv::TrimCtl(ctx.param("company_name"));
    if (company.empty())
        return Fail(kMsgDzNoCompany, kRetBadRequest);
    const PeriodFilter period = ReadPeriod(ctx);

    std::vector<ReconcileBill> bills;
    {
        Database::Reader r = ctx.db.read();
        bills = ReconcileBills(*r, ctx.ledgerId, side, company, period);
    }
    std::int64_t net = 0;
    Json items = Json::array();
    for (const ReconcileBill& b : bills) {
        // Returns count against the company: the net amount and the quantity are negative.
        const int sign = b.isReturn() ? -1 : 1;
        net += sign * b.totalFen;
        Json row = Json::object();
        row["bill_uid"] = b.uid;
        row["bill_no"] = b.billNo;
        row["bill_date"] = b.billDate;
        row["bill_type"] = b.type ? b.type->key : "";
        row["bill_type_name"] = b.type ? TypeName(*b.type) : "";
        row["qty"] = qv::RoundDec(4, sign * b.qty);
        row["total"] = Money(b.totalFen);
        row["net"] = Money(sign * b.totalFen);
        // A deleted bill is gone from the tables; every bill still stored is valid.
        row["status"] = "1";
        row["remark"] = b.remark;
        items.push_back(std::move(row));
    }
    Json data = Json::object();
    data["items"] = std::move(items);
    data["company_name"] = company;
    data["total"] = Money(net);
    return Ok(std::move(data));
}

Reply ActCompanyDebts(RequestContext& ctx)
{
    const std::string type = qv::TrimCtl(ctx.param("type"));
    if (type != "in" && type != "out")
        return Fail(kMsgDebtBadType, kRetBadRequest);
    // The receivables and payables pages belong to the finance group.
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, "cw"))
        return NoRight();
    const DebtSide side = type == "in" ? DebtSide::Purchase : DebtSide::Sales;
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    const bool onlyDebt = qv::TrimCtl(ctx.param("only_debt")) == "1";
    const Paging paging = ReadPaging(ctx, kDebtPageDefaultSize);
    Json items = Json::array();
    auto addRow = [&items](const CompanyDebt& d) {
        Json row = Json::object();
        row["company_name"] = d.companyName;
        row["doc_total"] = Money(d.billFen);
        row["paid_total"] = Money(d.settledFen);
        row["debt"] = Money(d.debtFen());
        row["bill_date"] = d.lastBillDate;
        row["bill_count"] = d.billCount;
        items.push_back(std::move(row));
    };
    auto reply = [&](std::int64_t total, std::int64_t doc, std::int64_t paid) {
        Json data = Json::object();
        data["items"] = std::move(items);
        data["total"] = total;
        data["page"] = paging.page;
        data["perpage"] = paging.perPage;
        data["sum_doc"] = Money(doc);
        data["sum_paid"] = Money(paid);
        data["sum_debt"] = Money(doc - paid);
        return Ok(std::move(data));
    };

    if (keyword.empty()) {
        // Every company's debt is kept in page order with the sums over them.
        DebtPage page;
        {
            Database::Reader r = ctx.db.read();
            ReadSnapshot snapshot(*r);
            page = KeptDebtPage(
                *r, ctx.ledgerId, side, onlyDebt, (paging.page - 1) * paging.perPage, paging.perPage);
        }
        for (const CompanyDebt& d : page.rows)
            addRow(d);
        return reply(page.total, page.billFen, page.settledFen);
    }

    // A keyword: its companies are read and sorted for any page; that list is kept until the next commit.
    static ListCache<std::vector<CompanyDebt>> lists(64);
    std::shared_ptr<const std::vector<CompanyDebt>> all;
    {
        // Bills and entries are read by one statement, so a save in between is seen whole or not at all.
        const std::uint64_t state = ctx.db.commits();
        Database::Reader r = ctx.db.read();
        const std::string key
            = std::to_string(ctx.ledgerId) + (side == DebtSide::Purchase ? "\nin\n" : "\nout\n") + keyword;
        all = lists.get(ctx.db, key, state, true, [&] {
            std::vector<CompanyDebt> rows = CompanyDebts(*r, ctx.ledgerId, side, keyword);
            // The largest debt first; the name keeps the order fixed from page to page.
            std::sort(rows.begin(), rows.end(), [](const CompanyDebt& a, const CompanyDebt& b) {
                return a.debtFen() != b.debtFen() ? a.debtFen() > b.debtFen() : a.companyName < b.companyName;
            });
            return rows;
        });
    }
    std::vector<CompanyDebt> filtered;
    if (onlyDebt) {
        // A credit the other way is a balance to settle too.
        std::copy_if(all->begin(), all->end(), std::back_inserter(filtered),
            [](const CompanyDebt& d) { return d.debtFen() != 0; });
    }
    const std::vector<CompanyDebt>& rows = onlyDebt ? filtered : *all;

    std::int64_t doc = 0, paid = 0;
    for (const CompanyDebt& d : rows) {
        doc += d.billFen;
        paid += d.settledFen;
    }
    for (size_t i = paging.first(rows.size()); i < paging.last(rows.size()); ++i)
        addRow(rows[i]);
    return reply(std::int64_t(rows.size()), doc, paid);
}

Reply ActBillDebt(RequestContext& ctx)
{
    const qv::BillTypeInfo* type = qv::FindBillType(qv::TrimCtl(ctx.param("type")));
    if (!type)
        return Fail(kMsgBadBillType, kRetBadRequest);
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, type->group))
        return NoRight();
    const DebtSide side = SideOfBillType(*type);
    const std::string company = qv::TrimCtl(ctx.param("company_name"));
    std::int64_t debt = 0;
    if (!company.empty()) {
        Database::Reader r = ctx.db.read();
        debt = DebtOfCompany(*r, ctx.ledgerId, side, company, qv::TrimCtl(ctx.param("bill_uid"))).debtFen();
    }
    // The editor shows total + debt - paid, all in the bill's own direction: on a return bill money flows the
    // other way, so the company's debt counts against it.
    const bool isReturn = TypesOf(side).back == type;
    Json data = Json::object();
    data["debt"] = Money(isReturn ? -debt : debt);
    data["company_debt"] = Money(debt);
    data["direction"] = side == DebtSide::Purchase ? "in" : "out";
    return Ok(std::move(data));
}

} // namespace qvs
