// Loopback load on "s=Xbill.page" against a ledger of 200 000 bills: requests per second and latency
// percentiles with N keep-alive connections, each scenario bounded in time, as ratios against a signed-in
// no-op action measured in the same run. Also prints the query plans the page uses.
// Usage: bench_billlist_server [--seconds S] [--connections N] [--bills N]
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
#include "core/json.h"
#include "loadkit.h"
#include "server/db/billstore.h"
#include "server/db/db.h"

using namespace loadkit;

int main(int argc, char** argv)
{
    const Args args(argc, argv);
    const double seconds = args.number("--seconds", 5);
    // Connections are clamped to at least 1 and bills to at least 0, so a zero or negative flag
    // still gives a runnable load.
    const int connections = std::max(1, args.integer("--connections", 8));
    const int bills = std::max(0, args.integer("--bills", 200000));

    BenchServer bench("billlist", connections);
    std::int64_t adminId = 0;
    // The ledger id comes back as the result and the admin's user id through the pointer; the
    // generator uses them as ledger and maker of every bill.
    const std::int64_t ledgerId = bench.createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
    // Bills of the four types spread over three years, headers only.
    const double genSeconds = FillLedger(bench.database(), [&](qvs::Db& w) {
        // A fixed seed makes every run generate the same ledger, so figures from different runs
        // are taken on the same data.
        std::mt19937 rng(42);
        // Every 50th bill gets the remark "加急", which the "keyword, no dates" scenario searches
        // for; all others get an empty remark.
        InsertBillHeaders(
            w, ledgerId, adminId, bills, rng, [](int i) { return std::string(i % 50 == 0 ? "加急" : ""); });
    });
    // The server starts only after the ledger is filled, so generation time never counts in the
    // load figures.
    if (!bench.start())
        return 1;
    const std::string& url = bench.url();
    const std::string token = bench.login("benchboss", "secret123");
    if (token.empty())
        return 1;
    // Each request body gets the token first and is signed after, so the signature covers the
    // token line too.
    auto body = [&](std::vector<std::string> lines) { return Signed(WithToken(std::move(lines), token)); };
    // The window is the 90 days up to today; 90L keeps the product in long before it is subtracted
    // from the time.
    const std::string sdate = Day(std::time(nullptr) - 90L * 86400);
    const std::string edate = Day(std::time(nullptr));
    auto page = [&](const std::string& s, const std::string& e, const std::string& kw, int p) {
        return body({ "s=Xbill.page", "type=out", "sdate=" + s, "edate=" + e, "keyword=" + kw,
            "page=" + std::to_string(p), "perpage=30" });
    };

    // The per-type count is printed as bills / 4: 200000 gives 50000, the count the no-dates
    // scenario names.
    std::printf(
        "ledger: %d bills (%d of each type) over three years, generated in %.1f s\n", bills, bills / 4, genSeconds);
    PrintPlan(bench.database(), "count and sum",
        "SELECT COUNT(*), COALESCE(SUM(b.total), 0) FROM bills b WHERE b.ledger_id = 1 AND b.type = 'out' "
        "AND b.bill_date >= '2024-01-01' AND b.bill_date <= '2024-03-31'");
    PrintPlan(bench.database(), "the page",
        "SELECT b.uid FROM bills b LEFT JOIN users u ON u.id = b.maker_id WHERE b.ledger_id = 1 AND "
        "b.type = 'out' AND b.bill_date >= '2024-01-01' AND b.bill_date <= '2024-03-31' ORDER BY "
        "b.bill_date DESC, b.id DESC LIMIT 30 OFFSET 0");
    std::printf("\n%d keep-alive connections, %.1f s per scenario, %u hardware threads\n\n", connections, seconds,
        std::thread::hardware_concurrency());
    PrintHeader();

    // The scenarios run one after another in this order, each on the same connections for the same
    // number of seconds.
    const std::vector<std::pair<std::string, std::string>> scenarios = {
        { "baseline: signed-in no-op action", body({ "s=Bench.ping" }) },
        { "page 1 of a type, last 90 days", page(sdate, edate, "", 1) },
        { "page 1 of a type, no dates (50 000 bills)", page("", "", "", 1) },
        { "page 20 of a type, last 90 days", page(sdate, edate, "", 20) },
        { "keyword over 90 days (number/company/remark)", page(sdate, edate, "往来单位12", 1) },
        { "keyword, no dates", page("", "", "加急", 1) },
    };
    std::vector<Figures> figures;
    for (const auto& s : scenarios)
        figures.push_back(Load(s.first, url, connections, seconds, s.second));
    // The exit status is 0 only when PrintAll returns true.
    return PrintAll(figures) ? 0 : 1;
}
