// Loopback load on the debt and reconciliation actions against a ledger of 200 000 bills over 2000 companies
// and 50 000 settling journal entries: every request sums the bills and entries again (nothing is stored), so
// this is what a receivables page or a bill editor's debt query costs. Requests per second and latency
// percentiles with N keep-alive connections, each scenario bounded in time, as ratios against a signed-in
// no-op action measured in the same run. Also prints the query plans.
// Usage: bench_debt_server [--seconds S] [--connections N] [--bills N] [--entries N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/billtypes.h"
#include "loadkit.h"
#include "server/db/db.h"

using namespace loadkit;

namespace {

// Bill headers of the four types over three years, and journal entries of the four settling categories (with a
// share of rent and wages that settle nothing), in one transaction.
double Generate(qvs::Database& db, std::int64_t ledgerId, std::int64_t makerId, int bills, int entries)
{
    return FillLedger(db, [&](qvs::Db& w) {
        std::mt19937 rng(42);
        InsertBillHeaders(w, ledgerId, makerId, bills, rng);
        const std::time_t first = std::time(nullptr) - 1095L * 86400;
        qvs::Stmt je = w.prepare(
            "INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, pay_method, company_name, remark, "
            "maker_id, maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, 'bank', ?, '', ?, "
            "'bench', 0, 0, ?)");
        for (int i = 0; i < entries; ++i) {
            const bool other = i % 10 == 0;
            const qv::BillTypeInfo& type = qv::BillTypes()[static_cast<size_t>(i % 4)];
            je.bind(ledgerId, Day(first + static_cast<std::time_t>(rng() % 1095) * 86400), other ? 2 : type.journalIo,
                std::string(other ? "房租" : type.journalCategory), static_cast<std::int64_t>(100 + rng() % 500000),
                GeneratedCompany(rng()), makerId, makerId);
            je.run();
            je.reset();
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    const Args args(argc, argv);
    const double seconds = args.number("--seconds", 5);
    const int connections = std::max(1, args.integer("--connections", 8));
    const int bills = std::max(0, args.integer("--bills", 200000));
    const int entries = std::max(0, args.integer("--entries", 50000));

    BenchServer bench("debt", connections);
    std::int64_t adminId = 0;
    const std::int64_t ledgerId = bench.createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
    const double genSeconds = Generate(bench.database(), ledgerId, adminId, bills, entries);
    if (!bench.start())
        return 1;
    const std::string& url = bench.url();
    const std::string token = bench.login("benchboss", "secret123");
    if (token.empty())
        return 1;
    auto body = [&](std::vector<std::string> lines) { return Signed(WithToken(std::move(lines), token)); };
    const std::string sdate = Day(std::time(nullptr) - 30L * 86400);
    const std::string edate = Day(std::time(nullptr));

    std::printf("ledger: %d bills and %d journal entries over %d companies and three years, generated in %.1f s\n",
        bills, entries, kGeneratedCompanies, genSeconds);
    PrintPlan(bench.database(), "the debts of every company (bills part)",
        "SELECT b.company_name, COUNT(*), MAX(b.bill_date) FROM bills b WHERE b.ledger_id = 1 AND "
        "b.type IN ('out', 'sr') GROUP BY b.company_name");
    PrintPlan(bench.database(), "the debts of every company (entries part)",
        "SELECT j.company_name, SUM(j.amount_fen) FROM journal j WHERE j.ledger_id = 1 AND j.company_name <> '' "
        "AND ((j.io = 1 AND j.category = '销售收入') OR (j.io = 2 AND j.category = '销售退货')) GROUP BY "
        "j.company_name");
    PrintPlan(bench.database(), "one company's debt (bills part)",
        "SELECT COUNT(*) FROM bills b WHERE b.ledger_id = 1 AND b.type IN ('out', 'sr') AND b.company_name = "
        "'往来单位7' AND b.uid <> ''");
    PrintPlan(bench.database(), "one company's debt (entries part)",
        "SELECT SUM(j.amount_fen) FROM journal j WHERE j.ledger_id = 1 AND j.company_name <> '' AND ((j.io = 1 AND "
        "j.category = '销售收入') OR (j.io = 2 AND j.category = '销售退货')) AND j.company_name = '往来单位7'");
    PrintPlan(bench.database(), "the reconciliation of 30 days",
        "SELECT b.company_name, COUNT(*) FROM bills b WHERE b.ledger_id = 1 AND b.type IN ('in', 'pr') AND "
        "b.bill_date >= '2024-01-01' AND b.bill_date <= '2024-01-31' GROUP BY b.company_name");
    std::printf("\n%d keep-alive connections, %.1f s per scenario, %u hardware threads\n\n", connections, seconds,
        std::thread::hardware_concurrency());
    PrintHeader();

    auto debts = [&](const std::string& kw, const char* only) {
        return body({ "s=Xbill.companyDebts", "type=out", "keyword=" + kw, std::string("only_debt=") + only, "page=1",
            "perpage=40" });
    };
    auto summary = [&](const std::string& s, const std::string& e) {
        return body({ "s=Xdz.summary", "dztype=cg", "sdate=" + s, "edate=" + e, "keyword=", "page=1", "perpage=20" });
    };
    const std::vector<std::pair<std::string, std::string>> scenarios = {
        { "baseline: signed-in no-op action", body({ "s=Bench.ping" }) },
        { "editor's debt of one company", body({ "s=Xbill.debt", "company_name=往来单位7", "type=out", "bill_uid=" }) },
        { "receivables page 1 (every company)", debts("", "1") },
        { "receivables, keyword", debts("单位12", "0") },
        { "reconciliation summary, 30 days", summary(sdate, edate) },
        { "reconciliation summary, three years", summary("", "") },
        { "one company's bills, three years",
            body({ "s=Xdz.detail", "dztype=cg", "company_name=往来单位7", "sdate=", "edate=" }) },
    };
    std::vector<Figures> figures;
    for (const auto& s : scenarios)
        figures.push_back(Load(s.first, url, connections, seconds, s.second));
    return PrintAll(figures) ? 0 : 1;
}
