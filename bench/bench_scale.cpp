// The server at scale, every scenario in one run against one generated ledger: the raw ceiling (the same HTTP
// listener doing POST + one SQLite INSERT under a write mutex), a trivial server's latency (the floor under every
// p99 of the run), bill saves as the editor sends them (20 lines of goods picked across the catalogue, a company
// among all, purchases and sales) with a typed and an empty number and on a ledger without bills, every list page
// unfiltered and filtered, the goods picker, and the list pages exactly as the client asks for them (steady, right
// after a save, on one connection, with a saver alongside); each row with its goal, p50/p99 or rate and its ratio.
// Memory (RSS) is sampled before and after the scenarios.
// Usage: bench_scale [--bills N (20000)] [--seconds S (3)] [--connections N (8)] [--only TEXT] [--keep FILE]
//                    [--ledger FILE] [--analyze 1] [--minutes M]
//        bench_scale --generate FILE [--bills N]: writes the generated ledger (account "benchboss", password
//                    "secret123") to FILE and exits.
//        bench_scale --fill S [--bills N] [--connections C] [--slice T]: a new ledger (the catalogue of N bills,
//                    no bill) filled through the API with real bills for S seconds, in slices of T (10) seconds;
//                    --keep FILE keeps the ledger so grown, for later runs with --ledger FILE.
//        bench_scale --pages N [--ledger FILE] [--bills N]: N bills saved one after another on the ledger, each its
//                    own commit, and the pages of the write-ahead log they wrote, by table and index.
//        bench_scale --url http://HOST:PORT [--user U --password P] [--pid PID] ...: the load clients post to
//                    a server already running (on a ledger made by --generate); the ceiling needs the server in
//                    this process and is left out. --pid: the RSS column reads that process's memory.
// --ledger FILE: the generated ledger is kept in FILE and the next run with the same FILE starts from it.
// --analyze 1: planner statistics (ANALYZE) on the generated ledger; without it the ledger has none, as a file
// the server grew itself.
// --minutes M: runs every scenario in turn, over and over, until M minutes have passed; the table then gives
// each scenario's figures over all its rounds (mean rate, median p50, worst p99).
// The ledger: N bills of 10 lines over three years, N/2 goods, N/40 companies, N/2 journal entries.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/loadkit.h"
#include "bench/realbills.h"
#include "bench/walpages.h"
#include "core/billtypes.h"
#include "core/numfmt.h"
#include "server/db/db.h"

#include <sqlite3.h>

namespace {

using loadkit::Catalog;
using loadkit::CatalogGoods;
using loadkit::ClientSaveKey;
using loadkit::Clock;
using loadkit::GeneratedCatalog;
using loadkit::GoodsCode;
using loadkit::GoodsName;
using loadkit::RealBill;
using loadkit::RealBillLines;
using loadkit::RealItems;
using loadkit::TrivialServer;

// Resident memory of this process (server and clients), after handing freed heap back to the system so that
// what is counted is what is live; with `pid`, that process's as it stands.
long RssKb(long pid = 0)
{
    if (!pid)
        malloc_trim(0);
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        std::getline(in, key);
    }
    return 0;
}

// The goods and companies of a generated ledger: `goods` goods and `companies` companies written straight into
// the tables through the writer (their triggers keep the counts). Their rows, as the bodies use them.
Catalog GenerateCatalog(qvs::Database& db, std::int64_t ledgerId, unsigned goods, unsigned companies)
{
    Catalog cat;
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    qvs::Stmt g = w->prepare("INSERT INTO goods (ledger_id, code, name, spec, unit, cost_price, sale_price, "
                             "created_at, updated_at) VALUES (?, ?, ?, ?, '个', 5, 8, 0, 0)");
    for (unsigned i = 0; i < goods; ++i) {
        CatalogGoods row { 0, GoodsCode(i), GoodsName(i), "规格" + std::to_string(i % 7), "个", 5, 8 };
        g.bind(ledgerId, row.code, row.name, row.spec);
        g.run();
        g.reset();
        row.id = w->lastInsertId();
        cat.goods.push_back(std::move(row));
    }
    qvs::Stmt c = w->prepare("INSERT INTO companies (ledger_id, name, phone, created_at, updated_at) VALUES (?, ?, "
                             "?, 0, 0)");
    for (unsigned i = 0; i < companies; ++i) {
        cat.companies.push_back("往来单位" + std::to_string(i));
        c.bind(ledgerId, cat.companies.back(), "138" + std::to_string(10000000 + i));
        c.run();
        c.reset();
    }
    tx.commit();
    return cat;
}

// The catalogue of a ledger as it is stored (a kept ledger, or a server of its own made by --generate, whose
// rows are those GenerateCatalog writes).
Catalog ReadCatalog(qvs::Database& db)
{
    Catalog cat;
    qvs::Database::Reader r = db.read();
    qvs::Stmt g = r->prepare("SELECT id, code, name, spec, unit, cost_price, sale_price FROM goods ORDER BY id");
    while (g.step())
        cat.goods.push_back({ g.i64(0), g.text(1), g.text(2), g.text(3), g.text(4), g.f64(5), g.f64(6) });
    qvs::Stmt c = r->prepare("SELECT name FROM companies ORDER BY id");
    while (c.step())
        cat.companies.push_back(c.text(0));
    return cat;
}

// The bills, lines and journal entries of a generated ledger, straight into the tables through the writer (the
// triggers build the running totals as they go), over the catalogue `cat`. No ANALYZE unless `analyze`: a file
// the server grew has no planner statistics, and its plans must be right without them.
double Generate(
    qvs::Database& db, std::int64_t ledgerId, std::int64_t makerId, int bills, const Catalog& cat, bool analyze)
{
    const auto t0 = Clock::now();
    std::mt19937 rng(11);
    const unsigned goods = unsigned(cat.goods.size());
    const unsigned companies = unsigned(cat.companies.size());
    qvs::Database::Writer w = db.write();
    const std::time_t first = std::time(nullptr) - 1095L * 86400;
    qvs::Stmt bill = w->prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'bench', 0, 0, ?)");
    qvs::Stmt line = w->prepare(
        "INSERT INTO bill_lines (bill_id, ledger_id, line_no, goods_id, code, name, spec, unit, qty, price, amount, "
        "data) VALUES (?, ?, ?, ?, ?, ?, ?, '个', ?, ?, ?, '{}')");
    const char* types[] = { "in", "in", "in", "in", "out", "out", "out", "out", "pr", "sr" };
    for (int b = 0; b < bills;) {
        qvs::Tx tx(*w);
        for (int k = 0; k < 5000 && b < bills; ++k, ++b) {
            const std::string type = types[rng() % 10];
            char no[32], uid[40];
            std::snprintf(no, sizeof no, "%s%09d", qv::BillTypeOrDefault(type).numberPrefix, b);
            std::snprintf(uid, sizeof uid, "%032d", b);
            double qtySum = 0, total = 0;
            std::vector<std::pair<unsigned, double>> picks;
            for (int i = 0; i < 10; ++i) {
                picks.emplace_back(rng() % goods, double(1 + rng() % 50));
                qtySum += picks.back().second;
                total += picks.back().second * 8;
            }
            bill.bind(ledgerId, std::string(uid), type, std::string(no),
                loadkit::Day(first + std::time_t(rng() % 1095) * 86400), cat.companies[rng() % companies],
                b % 50 == 0 ? "加急" : "", qtySum, total, makerId, makerId);
            bill.run();
            bill.reset();
            const std::int64_t billId = w->lastInsertId();
            int n = 0;
            for (auto [gi, qty] : picks) {
                const CatalogGoods& g = cat.goods[gi];
                line.bind(billId, ledgerId, ++n, g.id, g.code, g.name, g.spec, qty, 8.0, qty * 8);
                line.run();
                line.reset();
            }
        }
        tx.commit();
    }
    {
        qvs::Tx tx(*w);
        qvs::Stmt j = w->prepare("INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, company_name, "
                                 "maker_id, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?)");
        for (int i = 0; i < bills / 2; ++i) {
            const bool in = i % 2 == 0;
            j.bind(ledgerId, loadkit::Day(first + std::time_t(rng() % 1095) * 86400), in ? 1 : 2,
                in ? "销售收入" : "采购支出", std::int64_t(100 + rng() % 100000), cat.companies[rng() % companies],
                makerId, makerId);
            j.run();
            j.reset();
        }
        tx.commit();
    }
    if (analyze)
        w->exec("ANALYZE");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// `count` bills of type "out" on `day` with the numbers automatic numbering gives (its sequence 0001 and on),
// headers only, written straight into the table; the ledger and maker of the generated bills.
void FillDay(qvs::Database& db, const std::string& day, int count)
{
    qvs::Database::Writer w = db.write();
    std::int64_t ledgerId = 0, makerId = 0;
    {
        qvs::Stmt st = w->prepare("SELECT ledger_id, maker_id FROM bills LIMIT 1");
        if (st.step()) {
            ledgerId = st.i64(0);
            makerId = st.i64(1);
        }
    }
    qvs::Tx tx(*w);
    qvs::Stmt bill = w->prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, 'out', ?, ?, ?, '', 60, 510, ?, 'bench', 0, 0, "
        "?)");
    std::string stem = std::string(qv::BillTypeOrDefault("out").numberPrefix) + day.substr(0, 4) + day.substr(5, 2)
        + day.substr(8, 2);
    for (int i = 1; i <= count; ++i) {
        char seq[16], uid[40];
        std::snprintf(seq, sizeof seq, "%04d", i);
        std::snprintf(uid, sizeof uid, "day%s%020d", day.c_str(), i);
        bill.bind(ledgerId, std::string(uid), stem + seq, day, "往来单位" + std::to_string(i % 40), makerId, makerId);
        bill.run();
        bill.reset();
    }
    tx.commit();
}

constexpr double kMaxLogPerSaveKb = 64;

struct Goal
{
    // Ratio: to the first ceiling. Saves: to the durable ceiling, with at most kMaxLogPerSaveKb of log a save.
    // P99: over the trivial server's p99 on as many connections. Floor: the trivial server itself.
    enum Kind { Ratio, Saves, P99, Floor } kind;
    double value; // the ratio, or p99 in ms
};

// What a scenario of the list pages needs from the program: signed bodies, the server's address, and a way to
// add a scenario (nothing when --only leaves it out) with its own number of connections and what runs beside it.
struct PageKit
{
    std::string target;
    std::function<std::string(const std::vector<std::string>&)> body;
    std::string today, monthStart, run;
    std::function<std::vector<std::string>(const RealBill&)> bill; // a bill's parameter lines, unsigned
    std::function<bool(const std::string& name, loadkit::BodyFn b, Goal goal, int connections,
        std::function<void()> before, std::function<void()> after)>
        add;
};

std::string DaysAgo(int days)
{
    return loadkit::Day(std::time(nullptr) - std::time_t(days) * 86400);
}

// The list pages exactly as the client asks for them (its parameters, dates and page sizes): steady, right after
// a save in the same ledger (each connection saves, untimed, then asks), the same on one connection, and with
// one more connection saving back to back alongside. Bills are saved before the pages bills change, journal
// entries before the journal's.
void AddClientPageScenarios(PageKit& kit)
{
    struct Page
    {
        std::string name;
        std::vector<std::string> lines;
        bool journal; // saves that change it are journal entries
    };
    const std::string allFrom = "2000-01-01";
    const Page pages[] = {
        { "stock, page 1", { "s=Xstock.page", "keyword=", "page=1", "perpage=40" }, false },
        { "reconciliation, 30 days",
            { "s=Xdz.summary", "dztype=xs", "sdate=" + DaysAgo(30), "edate=" + kit.today, "keyword=", "page=1",
                "perpage=20" },
            false },
        { "reconciliation, all dates",
            { "s=Xdz.summary", "dztype=xs", "sdate=" + allFrom, "edate=" + kit.today, "keyword=", "page=1",
                "perpage=20" },
            false },
        { "receivables", { "s=Xbill.companyDebts", "type=out", "keyword=", "only_debt=1", "page=1", "perpage=40" },
            false },
        { "payables", { "s=Xbill.companyDebts", "type=in", "keyword=", "only_debt=1", "page=1", "perpage=40" },
            false },
        { "journal, 30 days",
            { "s=Xjz.page", "io=0", "sdate=" + DaysAgo(30), "edate=" + kit.today, "keyword=", "page=1",
                "perpage=40" },
            true },
        { "journal, all dates",
            { "s=Xjz.page", "io=0", "sdate=" + allFrom, "edate=" + kit.today, "keyword=", "page=1", "perpage=40" },
            true },
        { "statistics, this month",
            { "s=Xjz.stat", "sdate=" + kit.monthStart, "edate=" + kit.today, "io=0", "keyword=" }, true },
        { "statistics, all dates", { "s=Xjz.stat", "sdate=" + allFrom, "edate=" + kit.today, "io=0", "keyword=" },
            true },
    };
    auto saves = std::make_shared<std::atomic<long>>(0);
    auto saveBody = [&kit, saves](bool journal) {
        const long n = (*saves)++;
        if (journal)
            return kit.body({ "s=Xjz.save", "id=0", "biz_date=" + kit.today, "io=" + std::to_string(1 + n % 2),
                "category=" + std::string(n % 2 ? "采购支出" : "销售收入"), "amount=12.50", "pay_method=cash",
                "company_name=往来单位" + std::to_string(n % 7), "remark=" });
        return kit.body(kit.bill({ n % 2 ? "in" : "out", "P" + kit.run + "-" + std::to_string(n), kit.today,
            "往来单位" + std::to_string(n % 7), "" }));
    };
    auto post = [](httplib::Client& cli, const std::string& b) {
        auto res = cli.Post("/", b, "application/x-www-form-urlencoded");
        return res && loadkit::IsOkReply(res->body);
    };
    for (const Page& p : pages) {
        const std::string page = kit.body(p.lines);
        const loadkit::BodyFn same = [page](int, long) { return page; };
        kit.add(p.name + ", steady", same, { Goal::P99, 5 }, 0, {}, {});
        // Each connection saves on a connection of its own, then asks.
        for (int one : { 0, 1 }) {
            auto savers = std::make_shared<std::vector<std::unique_ptr<httplib::Client>>>(64);
            const std::string target = kit.target;
            kit.add(p.name + (one ? ", after a save, 1 connection" : ", after a save"),
                [=](int c, long) {
                    auto& cli = (*savers)[size_t(c) % savers->size()];
                    if (!cli) {
                        cli = std::make_unique<httplib::Client>(target);
                        cli->set_keep_alive(true);
                        cli->set_tcp_nodelay(true);
                    }
                    post(*cli, saveBody(p.journal));
                    return page;
                },
                { Goal::P99, one ? 10.0 : 25.0 }, one, {}, {});
        }
        struct Saver
        {
            std::atomic<bool> stop { false };
            long saved = 0;
            std::thread thread;
        };
        auto saver = std::make_shared<Saver>();
        const bool journal = p.journal;
        kit.add(p.name + ", a saver alongside", same, { Goal::P99, 25 }, 0,
            [&kit, saver, saveBody, post, journal] {
                saver->stop = false;
                saver->saved = 0;
                saver->thread = std::thread([&kit, saver, saveBody, post, journal] {
                    httplib::Client cli(kit.target);
                    cli.set_keep_alive(true);
                    cli.set_tcp_nodelay(true);
                    while (!saver->stop && post(cli, saveBody(journal)))
                        ++saver->saved;
                });
            },
            [saver] {
                saver->stop = true;
                saver->thread.join();
                std::fprintf(stderr, "  %ld saved alongside\n", saver->saved);
            });
    }
}

// First searches as the client asks them, each with a keyword never asked before: the bill list (its
// parameters: type, dates, keyword, page, perpage 30) with a bill saved before each search, the goods page
// (perpage 40), the type-ahead lookup (limit 50), the goods picker (limit 200), the stock page (perpage 40,
// a bill saved before each), the company page (perpage 40) and the company picker (limit 200). Keywords of 1, 2 and 4 characters, Chinese and ASCII in turn, from the texts
// the ledger holds; the bill list's start date moves back a day with every search (always before the first
// bill), so that no search finds a result kept for an earlier one.
struct FirstSearchContext
{
    std::function<void(const std::string&, const loadkit::BodyFn&, Goal)> measure;
    std::function<std::string(const std::vector<std::string>&)> body;
    std::function<std::string(long)> billSave; // a purchase-in bill that holds some of the keywords
    std::string target;
    int connections = 1;
};

std::vector<std::string> Numbered(const std::string& head, int digits, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%0*d", digits, i);
        out.push_back(head + n);
    }
    return out;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void FirstSearchScenarios(const FirstSearchContext& cx)
{
    // Chinese and ASCII keywords per length, for the bills and for the goods (and stock).
    struct Pools
    {
        std::vector<std::string> zh, ascii;
    };
    const Pools bills[] = {
        { { "往", "来", "单", "位", "加", "急" }, Joined({ "c", "G", "r", "K" }, Numbered("", 1, 10)) },
        { Joined({ "往来", "来单", "单位", "加急" }, Numbered("位", 1, 10)),
            Joined({ "cg", "GR", "rk" }, Numbered("", 2, 100)) },
        { Joined(Numbered("单位", 2, 100), Numbered("位", 3, 1000)),
            Joined({ "rk00", "CGRK" }, Numbered("", 4, 10000)) },
    };
    const Pools goods[] = {
        { { "螺", "丝", "母", "垫", "片", "轴", "承", "电", "线", "开", "关", "插", "座", "灯", "泡", "水", "管", "阀",
              "门", "型", "号" },
            Joined({ "g", "G" }, Numbered("", 1, 10)) },
        { Joined({ "螺丝", "螺母", "垫片", "轴承", "电线", "开关", "插座", "灯泡", "水管", "阀门", "型号", "丝型" },
              Numbered("号", 1, 10)),
            Joined({ "g0", "G0" }, Numbered("", 2, 100)) },
        { Joined({ "螺丝型号", "螺母型号", "垫片型号", "轴承型号", "电线型号", "开关型号", "插座型号", "灯泡型号" },
              Numbered("型号", 2, 100)),
            Joined({ "g000", "G001" }, Numbered("", 4, 10000)) },
    };
    // Companies are named "往来单位N" with phones "138" and eight digits.
    const Pools companies[] = {
        { { "往", "来", "单", "位" }, Numbered("", 1, 10) },
        { Joined({ "往来", "来单", "单位" }, Numbered("位", 1, 10)), Joined({ "13", "38", "81" }, Numbered("", 2, 100)) },
        { Joined({ "往来单位" }, Numbered("单位", 2, 100)), Joined({ "1381", "3810" }, Numbered("", 4, 10000)) },
    };
    const int lengths[] = { 1, 2, 4 };
    auto keyword = [](const Pools& p, int c, long i) {
        const long n = i * 8 + c; // connections take turns through the pool
        const std::vector<std::string>& pool = n % 2 ? p.ascii : p.zh;
        return pool[size_t((n / 2 * 7919) % long(pool.size()))];
    };
    const double goal = cx.connections > 1 ? 100 : 50;
    auto counter = std::make_shared<std::atomic<long>>(0);
    // A per-connection client for the untimed save before a search.
    auto savers = std::make_shared<std::vector<std::unique_ptr<httplib::Client>>>(size_t(cx.connections));
    auto saveFirst = [cx, savers](int c, long i) {
        auto& cli = (*savers)[size_t(c)];
        if (!cli) {
            cli = std::make_unique<httplib::Client>(cx.target);
            cli->set_keep_alive(true);
            cli->set_tcp_nodelay(true);
        }
        cli->Post("/", cx.billSave(1'000'000'000L + i * 64 + c), "application/x-www-form-urlencoded");
    };
    const std::time_t firstBill = std::time(nullptr) - 1096L * 86400;
    const std::string today = loadkit::Day(std::time(nullptr));
    for (int k = 0; k < 3; ++k) {
        const std::string len = std::to_string(lengths[k]) + (lengths[k] == 1 ? " character" : " characters");
        const Pools& bp = bills[k];
        cx.measure("first search: Xbill.page, " + len + ", a save before each",
            [=](int c, long i) {
                saveFirst(c, i);
                const long n = (*counter)++ % 15000;
                return cx.body({ "s=Xbill.page", "type=in", "sdate=" + loadkit::Day(firstBill - (n + 1) * 86400),
                    "edate=" + today, "keyword=" + keyword(bp, c, i), "page=1", "perpage=30" });
            },
            { Goal::P99, goal });
    }
    for (int k = 0; k < 3; ++k) {
        const std::string len = std::to_string(lengths[k]) + (lengths[k] == 1 ? " character" : " characters");
        const Pools& gp = goods[k];
        cx.measure("first search: Xgoods.page, " + len,
            [=](int c, long i) {
                return cx.body({ "s=Xgoods.page", "keyword=" + keyword(gp, c, i), "page=1", "perpage=40" });
            },
            { Goal::P99, goal });
        cx.measure("first search: Xgoods.pick limit=50 (type-ahead), " + len,
            [=](int c, long i) {
                return cx.body({ "s=Xgoods.pick", "keyword=" + keyword(gp, c, i), "limit=50" });
            },
            { Goal::P99, cx.connections > 1 ? 25 : goal });
        cx.measure("first search: Xgoods.pick limit=200 (picker), " + len,
            [=](int c, long i) {
                return cx.body({ "s=Xgoods.pick", "keyword=" + keyword(gp, c, i), "limit=200" });
            },
            { Goal::P99, cx.connections > 1 ? 25 : goal });
        cx.measure("first search: Xstock.page, " + len + ", a save before each",
            [=](int c, long i) {
                saveFirst(c, i);
                return cx.body({ "s=Xstock.page", "keyword=" + keyword(gp, c, i), "page=1", "perpage=40" });
            },
            { Goal::P99, goal });
    }
    for (int k = 0; k < 3; ++k) {
        const std::string len = std::to_string(lengths[k]) + (lengths[k] == 1 ? " character" : " characters");
        const Pools& kp = companies[k];
        cx.measure("first search: Xjcom.page, " + len,
            [=](int c, long i) {
                return cx.body({ "s=Xjcom.page", "keyword=" + keyword(kp, c, i), "page=1", "perpage=40" });
            },
            { Goal::P99, goal });
        cx.measure("first search: Xjcom.pick limit=200 (picker), " + len,
            [=](int c, long i) { return cx.body({ "s=Xjcom.pick", "keyword=" + keyword(kp, c, i), "limit=200" }); },
            { Goal::P99, cx.connections > 1 ? 25 : goal });
    }
}
bool HasPlannerStatistics(qvs::Database& db)
{
    qvs::Database::Reader r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'");
    return st.step() && st.i64(0) > 0;
}

// `saves` bills (from `next`) posted one after another to the server of `bench`, each its own commit, and the
// log pages they wrote by table and index; the exit status.
int SavePages(loadkit::BenchServer& bench, int saves, const std::function<std::string()>& next)
{
    loadkit::WalFrames wal(bench.database().path() + "-wal");
    wal.committedSinceLast(); // what the server wrote before
    httplib::Client cli(bench.url());
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(60, 0);
    std::map<std::uint32_t, long> frames;
    long failed = 0;
    const std::uint64_t commits = bench.database().commits();
    for (int i = 0; i < saves; ++i) {
        auto res = cli.Post("/", next(), "application/x-www-form-urlencoded");
        failed += !(res && loadkit::IsOkReply(res->body));
        // The reply comes after its commit is in the log: what the log gained since is this save's.
        for (std::uint32_t page : wal.committedSinceLast())
            ++frames[page];
    }
    qvs::Db db(bench.database().path());
    qvs::Stmt size = db.prepare("PRAGMA page_size");
    const std::uint32_t pageSize = size.step() ? std::uint32_t(size.i64(0)) : 0;
    size.reset();
    std::printf("%d bills saved one after another (%llu commits of the writer, %ld failed), %u-byte pages\n\n", saves,
        static_cast<unsigned long long>(bench.database().commits() - commits), failed, pageSize);
    loadkit::PrintPagesPerSave(loadkit::PageOwners(db), frames, saves, pageSize);
    return failed ? 1 : 0;
}

// The ledger copied page for page, as the server left it. VACUUM INTO would pack every b-tree full, which no
// ledger grown by saves is: the first row added to each full page would split it, and the saves measured on the
// copy would write more pages than on the file itself.
void CopyLedger(qvs::Database& db, const std::string& to)
{
    std::filesystem::remove(to);
    qvs::Db from(db.path());
    qvs::Db copy(to);
    sqlite3_backup* b = sqlite3_backup_init(copy.handle(), "main", from.handle(), "main");
    if (!b)
        throw qvs::DbError(sqlite3_errcode(copy.handle()), sqlite3_errmsg(copy.handle()));
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw qvs::DbError(rc, std::string("copying the ledger to ") + to + ": " + sqlite3_errstr(rc));
}

long BillCount(qvs::Database& db)
{
    qvs::Database::Reader r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM bills");
    return st.step() ? long(st.i64(0)) : 0;
}
} // namespace

int main(int argc, char** argv)
{
    const loadkit::Args args(argc, argv);
    const int bills = std::max(100, args.integer("--bills", 20000));
    const double seconds = args.number("--seconds", 3);
    const int connections = std::max(1, args.integer("--connections", 8));
    const double minutes = args.number("--minutes", 0);
    const std::string externalUrl = args.text("--url", "");
    const bool external = !externalUrl.empty();
    const std::string generateOnly = args.text("--generate", "");
    const bool analyze = args.integer("--analyze", 0) != 0;
    const double fillSeconds = external ? 0 : args.number("--fill", 0);
    const bool fill = fillSeconds > 0;
    const double fillSlice = std::max(1.0, args.number("--slice", 10));
    // --ledger FILE: the generated ledger kept in FILE and reused by the next run (generated and written there
    // when FILE is missing).
    const std::string ledgerFile = fill ? std::string() : args.text("--ledger", "");
    const bool reuse = !external && !ledgerFile.empty() && std::filesystem::exists(ledgerFile);
    const std::string only = args.text("--only", "");
    const unsigned catalogGoods = unsigned(std::max(10, bills / 2)), catalogCompanies = unsigned(std::max(10, bills / 40));

    std::optional<loadkit::BenchServer> inProcess;
    if (!external)
        inProcess.emplace("scale", connections, reuse ? ledgerFile : std::string());
    loadkit::BenchServer* bench = inProcess ? &*inProcess : nullptr;
    double genSeconds = 0;
    Catalog catalog;
    if (external) {
        catalog = GeneratedCatalog(bills);
    } else if (reuse) {
        catalog = ReadCatalog(bench->database());
    } else {
        std::int64_t adminId = 0;
        const std::int64_t ledgerId
            = bench->createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
        const auto t0 = Clock::now();
        catalog = GenerateCatalog(bench->database(), ledgerId, catalogGoods, catalogCompanies);
        if (!fill)
            Generate(bench->database(), ledgerId, adminId, bills, catalog, analyze);
        genSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // --keep FILE: a copy of the generated ledger, to time statements on it (or serve it) without generating
        // it again.
        std::string keep = generateOnly.empty() ? args.text("--keep", "") : generateOnly;
        if (keep.empty())
            keep = ledgerFile;
        if (!keep.empty() && !fill)
            CopyLedger(bench->database(), keep);
        if (!generateOnly.empty()) {
            std::printf("ledger of %d bills generated in %.1f s, written to %s\n", bills, genSeconds, keep.c_str());
            return 0;
        }
    }
    const long serverPid = external ? long(args.integer("--pid", 0)) : 0;

    // The ceiling: one INSERT per request into a file of its own, under a plain mutex, in SQLite's default
    // WAL setting (synchronous=NORMAL: no sync per commit, so not durable against a power cut).
    const std::string rawPath = external ? std::string() : bench->database().path() + ".raw";
    const std::string rawSyncedPath = external ? std::string() : bench->database().path() + ".rawsync";
    std::optional<qvs::Db> raw, rawSynced;
    std::mutex rawMutex;
    if (!external) {
        raw.emplace(rawPath);
        raw->exec(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY "
            "KEY, v TEXT NOT NULL)");
        bench->server().actions().add("Bench.rawInsert", [&](qvs::RequestContext& ctx) {
            std::lock_guard<std::mutex> lock(rawMutex);
            raw->prepare("INSERT INTO t (v) VALUES (?)").bind(ctx.param("v")).run();
            return qvs::Ok(qv::Json::object());
        });
        // The same with the durability the saves give (synchronous=FULL: each commit synced), one sync per insert.
        rawSynced.emplace(rawSyncedPath);
        rawSynced->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t (id INTEGER "
                        "PRIMARY KEY, v TEXT NOT NULL)");
        bench->server().actions().add("Bench.rawSyncedInsert", [&](qvs::RequestContext& ctx) {
            std::lock_guard<std::mutex> lock(rawMutex);
            rawSynced->prepare("INSERT INTO t (v) VALUES (?)").bind(ctx.param("v")).run();
            return qvs::Ok(qv::Json::object());
        });
        if (!bench->start())
            return 1;
    }
    const std::string target = external ? externalUrl : bench->url();
    const std::string token
        = loadkit::Login(target, args.text("--user", "benchboss"), args.text("--password", "secret123"));
    if (token.empty())
        return 1;

    auto body = [&](const std::vector<std::string>& l) { return loadkit::Signed(loadkit::WithToken(l, token)); };
    auto bill = [&catalog](const RealBill& b) { return RealBillLines(catalog, b); };
    const std::string today = loadkit::Day(std::time(nullptr));
    const std::string monthStart = today.substr(0, 8) + "01";
    const std::string run = std::to_string(std::time(nullptr));
    if (const int pageSaves = args.integer("--pages", 0); pageSaves > 0 && !external)
        return SavePages(*bench, pageSaves, [&] { return body(bill({ "", "", today, "", "" })); });
    int round = 0; // of --minutes: typed numbers stay unique across rounds
    auto save = [&](bool typedNo) {
        return [&, typedNo](int c, long i) {
            return body(bill({ "",
                typedNo ? "T" + run + "-" + std::to_string(round) + "-" + std::to_string(c) + "-" + std::to_string(i)
                        : std::string(),
                today, "", "" }));
        };
    };
    const long rssStart = RssKb(serverPid);
    if (external)
        std::printf("server at %s (a process of its own; its ledger as it was made by --generate)\n", target.c_str());
    else if (fill)
        std::printf("a new ledger of %u goods and %u companies, no bills; filled through the API for %.0f s\n",
            catalogGoods, catalogCompanies, fillSeconds);
    else
        std::printf("ledger: %d bills (%d lines), %zu goods, %zu companies, %d journal entries; %s\n", bills,
            bills * 10, catalog.goods.size(), catalog.companies.size(), bills / 2,
            reuse ? ("kept in " + ledgerFile).c_str()
                  : ("generated in " + std::to_string(int(genSeconds)) + " s").c_str());
    if (!external)
        std::printf("planner statistics (sqlite_stat1): %s\n", HasPlannerStatistics(bench->database()) ? "present" : "none");
    std::printf("%d keep-alive connections, %.1f s per scenario, %u hardware threads\n", connections, seconds,
        std::thread::hardware_concurrency());
    std::printf("bills saved: 20 lines of 20 goods picked across the %zu, a company among the %zu, purchases and "
                "sales, random quantities\n",
        catalog.goods.size(), catalog.companies.size());
    if (minutes > 0)
        std::printf("every scenario in turn, round after round, for %.1f minutes\n", minutes);
    std::printf("\n");

    struct Row
    {
        loadkit::Figures f;
        Goal goal;
        int connections = 0;
        long rssKb = 0; // after the scenario
        std::uint64_t commits = 0; // of the server's writer during the scenario
        std::uint64_t holds = 0; // times the writer was taken
        double heldSeconds = 0, commitSeconds = 0;
        std::uint64_t syncs = 0;
        double syncSeconds = 0;
        double logBytes = 0; // written to the write-ahead log by the writer's commits
        std::string note; // printed under the row
    };
    struct Scenario
    {
        std::string name;
        loadkit::BodyFn body;
        Goal goal;
        std::function<void()> before = {}, after = {}; // around each run of the scenario
        int connections = 0; // 0: as many as the run's
        std::string target = {}; // "": the server under test
        int status = 200; // of every reply
        double seconds = 0; // 0: the run's
        std::function<std::string()> note = {}; // after the scenario, a line under its row
        qvs::Database* db = nullptr; // whose writer's figures the row gives; nullptr: the server under test's
    };
    std::vector<Scenario> scenarios;
    // --only TEXT: the ceilings, the trivial server and the scenarios whose name holds TEXT. Scenarios are listed
    // first and run below, once or round after round.
    auto measure = [&](const std::string& name, const loadkit::BodyFn& b, Goal goal) {
        const bool always = name.find("ceiling") != std::string::npos || goal.kind == Goal::Floor;
        if ((!always && name.find(only) == std::string::npos) || (always && external))
            return false;
        scenarios.push_back({ name, b, goal });
        return true;
    };
    auto fixed = [&](const std::vector<std::string>& l) {
        std::string b = body(l);
        return [b](int, long) { return b; };
    };
    measure("ceiling: POST + one INSERT under a mutex",
        [&](int c, long i) {
            return body({ "s=Bench.rawInsert", "v=" + std::to_string(c) + "-" + std::to_string(i) });
        },
        { Goal::Ratio, 1.0 });
    measure("ceiling, durable: the same, each commit synced",
        [&](int c, long i) {
            return body({ "s=Bench.rawSyncedInsert", "v=" + std::to_string(c) + "-" + std::to_string(i) });
        },
        { Goal::Ratio, 0 });
    // The floor under the latencies: a trivial server on one connection and on as many as the run's.
    std::optional<TrivialServer> trivial;
    if (!external)
        trivial.emplace(connections + 4);
    std::vector<int> floorConnections = { 1 };
    if (connections > 1)
        floorConnections.push_back(connections);
    for (int conns : floorConnections) {
        if (measure("trivial server: one route answering 404, no database, " + std::to_string(conns)
                    + (conns == 1 ? " connection" : " connections"),
                [](int, long) { return std::string("x=1"); }, { Goal::Floor, 0 })) {
            scenarios.back().connections = conns;
            scenarios.back().target = trivial->url();
            scenarios.back().status = 404;
        }
    }
    // The durable insert alone on one connection: what one sync of the log costs a lone save here.
    if (measure("ceiling, durable, 1 connection",
            [&](int c, long i) {
                return body({ "s=Bench.rawSyncedInsert", "v=" + std::to_string(c) + "-" + std::to_string(i) });
            },
            { Goal::Ratio, 0 }))
        scenarios.back().connections = 1;
    if (fill) {
        // From an empty ledger: the saves of real bills, slice after slice, with the bills it holds after each.
        auto held = std::make_shared<long>(0);
        for (double t = 0; t < fillSeconds; t += fillSlice) {
            char name[96];
            std::snprintf(name, sizeof name, "fill from empty: Xbill.save, real bills, %.0f-%.0f s", t,
                std::min(fillSeconds, t + fillSlice));
            scenarios.push_back({ name, save(false), { Goal::Saves, 0.5 } });
            scenarios.back().seconds = std::min(fillSlice, fillSeconds - t);
            scenarios.back().note = [bench, held] {
                const long before = *held;
                *held = BillCount(bench->database());
                return "bills in the ledger: " + std::to_string(before) + " before, " + std::to_string(*held)
                    + " after";
            };
        }
    }
    if (!fill) {
        measure("Xbill.save, real bills, typed number", save(true), { Goal::Saves, 0.5 });
        measure("Xbill.save, real bills, empty number", save(false), { Goal::Saves, 0.5 });
        if (measure("Xbill.save, real bills, empty number, 1 connection", save(false), { Goal::P99, 10 }))
            scenarios.back().connections = 1;
    }
    // The same saves on a ledger of no bills (its goods and companies the same), in a server of its own: the
    // rate a save keeps as its ledger grows.
    std::optional<loadkit::BenchServer> emptyBench;
    std::string emptyToken;
    const std::string emptyName = "Xbill.save, real bills, empty number, a ledger without bills";
    if (!external && !fill && emptyName.find(only) != std::string::npos) {
        emptyBench.emplace("scale-empty", connections);
        std::int64_t adminId = 0;
        const std::int64_t ledgerId
            = emptyBench->createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
        GenerateCatalog(emptyBench->database(), ledgerId, unsigned(catalog.goods.size()),
            unsigned(catalog.companies.size()));
        if (!emptyBench->start())
            return 1;
        emptyToken = emptyBench->login("benchboss", "secret123");
        if (emptyToken.empty())
            return 1;
        measure(emptyName,
            [&](int, long) {
                return loadkit::Signed(loadkit::WithToken(bill({ "", "", today, "", "" }), emptyToken));
            },
            { Goal::Saves, 0.5 });
        scenarios.back().target = emptyBench->url();
        scenarios.back().db = &emptyBench->database();
    }
    // The same saves on a day that already holds 25 000 bills, beside the same on a day without any: a save must
    // not slow down as its day fills up (the day's numbering, its running totals, its index entries).
    auto saveOn = [&](const std::string& day) {
        return [&, day](int, long) { return body(bill({ "out", "", day, "", "" })); };
    };
    if (!external && !fill) {
        const std::string quietDay = "2031-03-04", fullDay = "2031-03-05";
        measure("Xbill.save, real bills, empty number, a day without bills", saveOn(quietDay), { Goal::Saves, 0.5 });
        const std::string fullName = "Xbill.save, real bills, empty number, a day of 25 000 bills";
        if (measure(fullName, saveOn(fullDay), { Goal::Saves, 0.5 })) {
            auto filled = std::make_shared<bool>(false);
            scenarios.back().before = [&, filled, fullDay] {
                if (*filled)
                    return;
                FillDay(bench->database(), fullDay, 25000);
                bench->database().checkpoint(); // the fill's log is not the scenario's
                *filled = true;
            };
        }
    }
    measure("Xbill.page, whole date range",
        fixed({ "s=Xbill.page", "type=in", "sdate=2000-01-01", "edate=2099-12-31", "page=1", "perpage=20" }),
        { Goal::P99, 5 });
    measure("Xbill.page, this month",
        fixed({ "s=Xbill.page", "type=in", "sdate=" + monthStart, "edate=" + today, "page=1", "perpage=20" }),
        { Goal::P99, 5 });
    measure("Xbill.page, keyword of 3 characters",
        fixed({ "s=Xbill.page", "type=in", "keyword=往来单位12", "page=1", "perpage=20" }), { Goal::P99, 25 });
    measure("Xbill.page, 2-character keyword",
        fixed({ "s=Xbill.page", "type=in", "keyword=加急", "page=1", "perpage=20" }), { Goal::P99, 25 });
    // The same keyword searches while bills of the searched type are saved: some of them match the keywords, so
    // every commit may change the matches. "saves alongside": one more connection saves back to back; "a save
    // before each search": each connection saves (untimed) and then searches, so no search finds the matches
    // of the commit before it.
    auto keywordSave = [&](long i) {
        return body(bill({ "in", "K" + run + "-" + std::to_string(i), today,
            "往来单位" + std::string(i % 2 ? "7" : "12"), i % 4 == 0 ? "加急" : "" }));
    };
    std::atomic<long> keywordSaves { 0 };
    auto searchWhileSaving = [&](const std::string& name, const std::string& keyword) {
        // The saver runs beside each run of the scenario (started before it, stopped after it).
        struct Saver
        {
            std::atomic<bool> stop { false };
            long saved = 0;
            std::thread thread;
        };
        auto saver = std::make_shared<Saver>();
        measure(name, fixed({ "s=Xbill.page", "type=in", "keyword=" + keyword, "page=1", "perpage=20" }),
            { Goal::P99, 25 });
        if (scenarios.empty() || scenarios.back().name != name)
            return;
        scenarios.back().before = [&, saver] {
            saver->stop = false;
            saver->saved = 0;
            saver->thread = std::thread([&, saver] {
                httplib::Client cli(target);
                cli.set_keep_alive(true);
                cli.set_tcp_nodelay(true);
                while (!saver->stop) {
                    auto res = cli.Post("/", keywordSave(keywordSaves++), "application/x-www-form-urlencoded");
                    if (!res || !loadkit::IsOkReply(res->body))
                        break;
                    ++saver->saved;
                }
            });
        };
        scenarios.back().after = [saver] {
            saver->stop = true;
            saver->thread.join();
            std::fprintf(stderr, "  %ld bills saved alongside\n", saver->saved);
        };
    };
    auto searchAfterSave = [&](const std::string& name, const std::string& keyword) {
        auto savers = std::make_shared<std::vector<std::unique_ptr<httplib::Client>>>(size_t(connections));
        const std::string search = body({ "s=Xbill.page", "type=in", "keyword=" + keyword, "page=1", "perpage=20" });
        measure(name,
            [&, savers, search](int c, long) {
                auto& cli = (*savers)[size_t(c)];
                if (!cli) {
                    cli = std::make_unique<httplib::Client>(target);
                    cli->set_keep_alive(true);
                    cli->set_tcp_nodelay(true);
                }
                cli->Post("/", keywordSave(keywordSaves++), "application/x-www-form-urlencoded");
                return search;
            },
            { Goal::P99, 25 });
    };
    searchWhileSaving("Xbill.page, keyword of 3 characters, saves alongside", "往来单位12");
    searchWhileSaving("Xbill.page, 2-character keyword, saves alongside", "加急");
    searchAfterSave("Xbill.page, keyword of 3 characters, a save before each search", "往来单位12");
    searchAfterSave("Xbill.page, 2-character keyword, a save before each search", "加急");
    measure("Xgoods.page", fixed({ "s=Xgoods.page", "page=1", "perpage=20" }), { Goal::P99, 5 });
    measure("Xgoods.page, keyword", fixed({ "s=Xgoods.page", "keyword=轴承型号12", "page=1", "perpage=20" }),
        { Goal::P99, 25 });
    measure("Xgoods.pick, keyword", fixed({ "s=Xgoods.pick", "keyword=轴承型号12" }), { Goal::P99, 25 });
    measure("Xgoods.pick, 2-character keyword", fixed({ "s=Xgoods.pick", "keyword=轴承" }), { Goal::P99, 25 });
    measure("Xjcom.page", fixed({ "s=Xjcom.page", "page=1", "perpage=20" }), { Goal::P99, 5 });
    measure("Xstock.page", fixed({ "s=Xstock.page", "page=1", "perpage=40" }), { Goal::P99, 5 });
    measure("Xstock.page, keyword", fixed({ "s=Xstock.page", "keyword=轴承型号12", "page=1", "perpage=40" }),
        { Goal::P99, 25 });
    measure("Xstock.page, page 50", fixed({ "s=Xstock.page", "page=50", "perpage=40" }), { Goal::P99, 5 });
    measure("Xstock.logs, all", fixed({ "s=Xstock.logs", "type=all", "page=1", "perpage=40" }), { Goal::P99, 5 });
    measure(
        "Xbill.companyDebts", fixed({ "s=Xbill.companyDebts", "type=out", "page=1", "perpage=20" }), { Goal::P99, 5 });
    measure("Xdz.summary, all time", fixed({ "s=Xdz.summary", "dztype=xs", "page=1", "perpage=20" }), { Goal::P99, 5 });
    measure("Xdz.summary, this month",
        fixed({ "s=Xdz.summary", "dztype=xs", "sdate=" + monthStart, "edate=" + today, "page=1", "perpage=20" }),
        { Goal::P99, 5 });
    PageKit pageKit { target, body, today, monthStart, run, bill,
        [&](const std::string& name, loadkit::BodyFn b, Goal goal, int conns, std::function<void()> before,
            std::function<void()> after) {
            const size_t n = scenarios.size();
            measure("page as the client asks: " + name, b, goal);
            if (scenarios.size() == n)
                return false;
            scenarios.back().connections = conns;
            scenarios.back().before = std::move(before);
            scenarios.back().after = std::move(after);
            return true;
        } };
    AddClientPageScenarios(pageKit);

    FirstSearchScenarios({ measure, body, keywordSave, target, connections });
    if (fill)
        scenarios.erase(std::remove_if(scenarios.begin(), scenarios.end(),
                            [](const Scenario& sc) {
                                return sc.goal.kind != Goal::Floor && sc.name.find("ceiling") == std::string::npos
                                    && sc.name.find("fill from empty") == std::string::npos;
                            }),
            scenarios.end());

    // One row per scenario; with --minutes, its rounds folded into it.
    std::vector<Row> rows(scenarios.size());
    std::vector<std::vector<double>> p50s(scenarios.size());
    double largestLogMb = 0; // the write-ahead log file after a scenario
    const auto began = Clock::now();
    auto minutesPassed = [&] { return std::chrono::duration<double>(Clock::now() - began).count() / 60; };
    for (round = 0; round == 0 || minutesPassed() < minutes; ++round) {
        long roundRequests = 0, roundFailures = 0;
        for (size_t k = 0; k < scenarios.size(); ++k) {
            const Scenario& sc = scenarios[k];
            if (sc.before)
                sc.before();
            qvs::Database* db = external ? nullptr : sc.db ? sc.db : &bench->database();
            const std::uint64_t commits = db ? db->commits() : 0;
            const qvs::Database::WriterTimes held = db ? db->writerTimes() : qvs::Database::WriterTimes {};
            const int conns = sc.connections ? sc.connections : connections;
            const loadkit::Figures f = loadkit::Load(sc.name, sc.target.empty() ? target : sc.target, conns,
                sc.seconds > 0 ? sc.seconds : seconds, sc.body,
                sc.status == 200 ? loadkit::ReplyCheck(loadkit::IsOkReply)
                                 : loadkit::ReplyCheck([](const std::string&) { return true; }),
                sc.status);
            if (sc.after)
                sc.after();
            Row& r = rows[k];
            r.goal = sc.goal;
            r.connections = conns;
            r.rssKb = RssKb(serverPid);
            if (sc.note)
                r.note = sc.note();
            if (!external) {
                std::error_code ec;
                const auto walBytes = std::filesystem::file_size(bench->database().path() + "-wal", ec);
                largestLogMb = std::max(largestLogMb, ec ? 0.0 : double(walBytes) / (1 << 20));
            }
            r.commits += db ? db->commits() - commits : 0;
            if (db) {
                const qvs::Database::WriterTimes now = db->writerTimes();
                r.holds += now.holds - held.holds;
                r.heldSeconds += now.heldSeconds - held.heldSeconds;
                r.commitSeconds += now.commitSeconds - held.commitSeconds;
                r.syncs += now.syncs - held.syncs;
                r.syncSeconds += now.syncSeconds - held.syncSeconds;
                r.logBytes += double(now.logFrames - held.logFrames) * (now.pageSize + 24);
            }
            p50s[k].push_back(f.p50Ms);
            r.f.name = f.name;
            r.f.rps = (r.f.rps * round + f.rps) / (round + 1);
            r.f.p50Ms = loadkit::Percentile(p50s[k], 0.5);
            r.f.p99Ms = std::max(r.f.p99Ms, f.p99Ms);
            r.f.maxMs = std::max(r.f.maxMs, f.maxMs);
            r.f.requests += f.requests;
            r.f.failures += f.failures;
            if (r.f.firstFailure.empty())
                r.f.firstFailure = f.firstFailure;
            roundRequests += f.requests;
            roundFailures += f.failures;
            if (minutes <= 0)
                std::fprintf(stderr, "  %s done\n", sc.name.c_str());
        }
        if (minutes > 0)
            std::fprintf(stderr, "  round %d done at %.1f min: %ld requests, %ld failed%s\n", round + 1,
                minutesPassed(), roundRequests, roundFailures,
                serverPid ? (", server RSS " + std::to_string(RssKb(serverPid) / 1024) + " MB").c_str() : "");
    }
    const long rssEnd = RssKb(serverPid);

    if (external)
        std::printf("The ceiling needs the server in this process: left out here, and the saves show their rate "
                    "without a ratio.%s\n\n",
            serverPid ? "" : " Without --pid there is no server memory to show.");
    if (minutes > 0)
        std::printf(
            "%d rounds: req/s is the mean over the rounds, p50 their median, p99 and max the worst round\n\n", round);
    const double ceiling = external || rows.empty() ? 0 : rows.front().f.rps;
    const double durableCeiling = external || rows.size() < 2 ? 0 : rows[1].f.rps;
    // The trivial server's p99 on one connection and on the run's: every latency goal is judged on the p99 over it.
    std::map<int, double> floorP99;
    for (const Row& r : rows)
        if (r.goal.kind == Goal::Floor)
            floorP99[r.connections] = r.f.p99Ms;
    auto floorOf = [&](int conns) {
        const auto it = floorP99.find(conns);
        return it != floorP99.end() ? it->second : floorP99.empty() ? 0.0 : floorP99.rbegin()->second;
    };
    std::printf("| scenario | goal | req/s | ratio to ceiling | p50 | p99 | trivial p99 | p99 over it | met | RSS "
                "after |\n|---|---|---|---|---|---|---|---|---|---|\n");
    bool clean = true;
    for (const Row& r : rows) {
        const double floor = floorOf(r.connections);
        const double ratio = ceiling > 0 ? r.f.rps / ceiling : 0;
        const double durable = durableCeiling > 0 ? r.f.rps / durableCeiling : 0;
        const double logKb = r.f.requests ? r.logBytes / 1024 / double(r.f.requests) : 0.0;
        bool met = r.f.p99Ms - floor < r.goal.value;
        char goal[48];
        std::snprintf(goal, sizeof goal, "p99 < %.0f ms", r.goal.value);
        if (r.goal.kind == Goal::Floor)
            std::snprintf(goal, sizeof goal, "-");
        if (r.goal.kind == Goal::Ratio) {
            met = ratio >= r.goal.value;
            std::snprintf(goal, sizeof goal, "≥ %.1f of ceiling", r.goal.value);
        } else if (r.goal.kind == Goal::Saves) {
            met = durable >= r.goal.value && logKb <= kMaxLogPerSaveKb;
            std::snprintf(goal, sizeof goal, "≥ %.1f of durable, ≤ %.0f kB log", r.goal.value, kMaxLogPerSaveKb);
        }
        char ratioText[16] = "-";
        if (ceiling > 0)
            std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
        const bool unknown
            = (r.goal.kind == Goal::Ratio && ceiling <= 0) || (r.goal.kind == Goal::Saves && durableCeiling <= 0);
        const char* metText = unknown || r.goal.kind == Goal::Floor ? "-" : met ? "yes" : "NO";
        char rssText[24] = "-";
        if (!external || serverPid)
            std::snprintf(rssText, sizeof rssText, "%ld MB", r.rssKb / 1024);
        std::printf("| %s | %s | %.0f | %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %s | %s |\n", r.f.name.c_str(),
            goal, r.f.rps, ratioText, r.f.p50Ms, r.f.p99Ms, floor, r.f.p99Ms - floor, metText, rssText);
        if (!r.note.empty())
            std::printf("    %s\n", r.note.c_str());
        if (r.goal.kind == Goal::Saves && r.commits)
            std::printf("    %.3f of the durable ceiling; %.1f requests per commit of the server's writer; writer held "
                        "%.0f µs per hold; COMMIT %.2f ms; %.1f requests per sync of the log, %.2f ms a sync; "
                        "%.1f kB of log per request\n",
                durable, double(r.f.requests) / double(r.commits),
                r.holds ? r.heldSeconds * 1e6 / double(r.holds) : 0.0, r.commitSeconds * 1e3 / double(r.commits),
                r.syncs ? double(r.f.requests) / double(r.syncs) : 0.0,
                r.syncs ? r.syncSeconds * 1e3 / double(r.syncs) : 0.0, logKb);
        if (r.f.failures) {
            std::printf("    %ld failed; first: %s\n", r.f.failures, r.f.firstFailure.c_str());
            clean = false;
        }
    }
    if (fill) {
        const long held = BillCount(bench->database());
        std::printf("\nbills after the %.0f s fill with %d connections: %ld (goal at least 50 000 in 60 s: %s)\n",
            fillSeconds, connections, held, held >= long(50000 * fillSeconds / 60) ? "met" : "NOT met");
        // --keep FILE: the ledger as the fill grew it, for later runs with --ledger FILE.
        const std::string keep = args.text("--keep", "");
        if (!keep.empty()) {
            CopyLedger(bench->database(), keep);
            std::printf("the filled ledger is kept in %s\n", keep.c_str());
        }
    }
    if (!external || serverPid)
        std::printf(
            "\nserver process RSS: %ld MB before the scenarios, %ld MB after\n", rssStart / 1024, rssEnd / 1024);
    if (!external) {
        const qvs::Database::CheckpointCounts ck = bench->database().checkpointCounts();
        std::printf("write-ahead log: at most %.1f MB after a scenario; checkpoints %llu passive, %llu restarting the "
                    "log, %llu failed; the restarts held the writer %.0f ms in all, %.1f ms at the longest\n",
            largestLogMb, static_cast<unsigned long long>(ck.passive), static_cast<unsigned long long>(ck.restarts),
            static_cast<unsigned long long>(ck.failures), double(ck.restartHeldNs) / 1e6,
            double(ck.restartHeldMaxNs) / 1e6);
    }
    if (!external) {
        raw.reset();
        rawSynced.reset();
        std::filesystem::remove(rawPath);
        std::filesystem::remove(rawSyncedPath);
    }
    return clean ? 0 : 1;
}
