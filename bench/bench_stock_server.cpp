// Loopback load on the stock page and the movement log against a ledger of 100 000 bill lines: requests per
// second and latency percentiles with N keep-alive connections, each scenario bounded in time, as ratios
// against a signed-in no-op action measured in the same run. Also prints the query plans.
// Usage: bench_stock_server [--seconds S] [--connections N] [--lines N] [--goods N]
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/loadkit.h"
#include "core/billtypes.h"
#include "server/db/db.h"

namespace {

using loadkit::Clock;

// Bills of 1 to 9 lines over two years until `lines` lines exist, written straight into the tables in one
// transaction: purchase in 40 %, sales out 40 %, the two returns 10 % each; `goods` goods with five specs.
double GenerateLedger(qvs::Database& db, std::int64_t ledgerId, std::int64_t makerId, int lines, int goods)
{
    // The timing covers preparing both statements, every insert and the commit, so the printed
    // generation time includes writing the transaction out.
    const auto t0 = Clock::now();
    // A fixed seed makes the same ledger for the same --lines and --goods on every run, so figures
    // from separate runs compare.
    std::mt19937 rng(7);
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    // Bill dates fall on whole days 0 to 729 after this point, so within the last two years up to
    // today.
    const std::time_t first = std::time(nullptr) - 730L * 86400;
    qvs::Stmt bill = w->prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, '', 0, 0, ?, 'bench', ?, ?, ?)");
    qvs::Stmt line = w->prepare(
        "INSERT INTO bill_lines (bill_id, ledger_id, line_no, goods_id, code, name, spec, unit, qty, price, amount, "
        "remark, ext1, data) VALUES (?, ?, ?, 0, ?, ?, ?, '个', ?, 10, ?, '', ?, '{}')");
    // Ten slots picked by rng() % 10: four "in" and four "out" give 40 % each, and "pr" and "sr"
    // get 10 % each.
    const char* types[] = { "in", "in", "in", "in", "out", "out", "out", "out", "pr", "sr" };
    int made = 0;
    // b counts bills and only names them; the loop ends once `made` lines exist.
    for (int b = 0; made < lines; ++b) {
        const std::string type = types[rng() % 10];
        const std::time_t when = first + static_cast<std::time_t>(rng() % 730) * 86400;
        char no[32], uid[40];
        // The type's number prefix followed by b padded to eight digits; for example, b = 42 gives
        // the prefix then 00000042.
        std::snprintf(no, sizeof no, "%s%08d", qv::BillTypeOrDefault(type).numberPrefix, b);
        // Bill 42 gets a uid of thirty zeros followed by 42, which keeps each bill's uid distinct.
        std::snprintf(uid, sizeof uid, "%032d", b);
        bill.bind(ledgerId, std::string(uid), type, std::string(no), loadkit::Day(when),
            "往来单位" + std::to_string(rng() % 500), makerId, std::int64_t(when), std::int64_t(when), makerId);
        bill.run();
        bill.reset();
        // Read after the bill's run, this is the new bill's id, which each of its lines refers to.
        const std::int64_t billId = w->lastInsertId();
        // Caps the last bill at what is left, so exactly `lines` lines are written; with lines =
        // 100000 and made = 99998, n is at most 2.
        const int n = std::min(1 + int(rng() % 9), lines - made);
        for (int i = 0; i < n; ++i, ++made) {
            // main keeps goods at least 1, so the modulo never divides by zero.
            const int g = int(rng() % unsigned(goods));
            char code[16];
            std::snprintf(code, sizeof code, "G%06d", g);
            // Quantity is 1 to 50 and amount is qty * 10, matching the fixed price of 10 in the
            // statement.
            const double qty = double(1 + rng() % 50);
            line.bind(billId, ledgerId, i + 1, std::string(code), "商品" + std::to_string(g),
                "规格" + std::to_string(g % 5), qty, qty * 10, std::string(g % 3 ? "" : "批次A"));
            line.run();
            line.reset();
        }
    }
    tx.commit();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void PrintPlan(qvs::Database& db, const std::string& what, const std::string& sql)
{
    qvs::Database::Reader r = db.read();
    // Each row of SQLite's EXPLAIN QUERY PLAN is one plan step, and column 3 holds its readable
    // detail.
    qvs::Stmt st = r->prepare("EXPLAIN QUERY PLAN " + sql);
    std::printf("plan of %s:\n", what.c_str());
    while (st.step())
        std::printf("    %s\n", st.text(3).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const loadkit::Args args(argc, argv);
    const double seconds = args.number("--seconds", 5);
    // Floors of 1 keep at least one client, at least one line and a nonzero modulo for goods.
    const int connections = std::max(1, args.integer("--connections", 8));
    const int lines = std::max(1, args.integer("--lines", 100000));
    const int goods = std::max(1, args.integer("--goods", 2000));

    loadkit::BenchServer bench("stock", connections);
    std::int64_t adminId = 0;
    const std::int64_t ledgerId = bench.createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
    // The ledger is written before the server listens, so no scenario competes with the bulk
    // insert.
    const double genSeconds = GenerateLedger(bench.database(), ledgerId, adminId, lines, goods);
    if (!bench.start())
        return 1;
    // Sign-in needs the started server, and every later body carries this token.
    const std::string token = bench.login("benchboss", "secret123");
    if (token.empty())
        return 1;

    auto body = [&](const std::vector<std::string>& l) { return loadkit::Signed(loadkit::WithToken(l, token)); };
    auto stock = [&](const std::string& kw, int page) {
        return body({ "s=Xstock.page", "keyword=" + kw, "page=" + std::to_string(page), "perpage=40" });
    };
    auto log = [&](const std::string& type, const std::string& s, const std::string& e, const std::string& kw) {
        return body(
            { "s=Xstock.logs", "type=" + type, "sdate=" + s, "edate=" + e, "keyword=" + kw, "page=1", "perpage=40" });
    };
    // Saves the stock grouping through the API and ignores the reply; the stock scenarios after it
    // run under the new grouping.
    auto group = [&](const std::string& fields) {
        loadkit::Call(bench.url(), loadkit::WithToken({ "s=Xstock.groupSave", "fields=" + fields }, token));
    };
    // Both dates are "yyyy-MM-dd" in local time, the same form the generated bill_date values use.
    const std::string today = loadkit::Day(std::time(nullptr));
    const std::string monthAgo = loadkit::Day(std::time(nullptr) - 30L * 86400);

    std::printf("ledger: %d bill lines over two years, %d goods, generated in %.1f s\n", lines, goods, genSeconds);
    // Plans are printed before the load so their output stays separate from the result table.
    PrintPlan(bench.database(), "the bill signs", "SELECT id, type FROM bills WHERE ledger_id = 1");
    PrintPlan(bench.database(), "the lines grouped in memory",
        "SELECT l.code, l.name, l.spec, l.unit, l.bill_id, l.qty, 0 FROM bill_lines l WHERE l.ledger_id = 1");
    PrintPlan(bench.database(), "the log count, last 30 days",
        "SELECT COUNT(*) FROM bills b JOIN bill_lines l ON l.bill_id = b.id WHERE b.ledger_id = 1 AND "
        "l.ledger_id = 1 AND b.bill_date >= '"
            + monthAgo + "' AND b.bill_date <= '" + today + "'");
    PrintPlan(bench.database(), "the log page, last 30 days",
        "SELECT b.uid FROM bills b JOIN bill_lines l ON l.bill_id = b.id WHERE b.ledger_id = 1 AND l.ledger_id = 1 "
        "AND b.bill_date >= '"
            + monthAgo + "' AND b.bill_date <= '" + today
            + "' ORDER BY b.bill_date DESC, b.id DESC, l.line_no, l.id LIMIT 40 OFFSET 0");
    std::printf("\n%d keep-alive connections, %.1f s per scenario, %u hardware threads\n\n", connections, seconds,
        std::thread::hardware_concurrency());
    loadkit::PrintHeader();

    std::vector<loadkit::Figures> figures;
    auto run = [&](const std::string& name, const std::string& b) {
        figures.push_back(loadkit::Load(name, bench.url(), connections, seconds, b));
    };
    // This run must stay first, because PrintAll divides every row's req/s by the first figure's.
    run("baseline: signed-in no-op action", body({ "s=Bench.ping" }));
    run("stock page 1 by code, name, spec, unit", stock("", 1));
    run("stock page 40 by code, name, spec, unit", stock("", 40));
    // "商品12" occurs in the names of goods 12, 120 to 129 and 1200 to 1299 under the default 2000
    // goods.
    run("stock, keyword over code, name, custom", stock("商品12", 1));
    // Switches the grouping to name only for the next run; the call after that restores all four
    // fields before the log scenarios.
    group(R"(["name"])");
    run("stock page 1 by name", stock("", 1));
    group(R"(["code", "name", "spec", "unit"])");
    run("log page 1, all types, last 30 days", log("all", monthAgo, today, ""));
    run("log page 1, purchase in, last 30 days", log("in", monthAgo, today, ""));
    run("log page 1, all types, no dates", log("all", "", "", ""));
    run("log, keyword over 30 days", log("all", monthAgo, today, "商品12"));
    run("log, keyword, no dates", log("all", "", "", "商品12"));
    // The exit status is 1 when any scenario had a failed request.
    return loadkit::PrintAll(figures) ? 0 : 1;
}
