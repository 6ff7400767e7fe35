// A server process of its own, from a fresh start, with bills as the client sends them: the load side of
// bench/fresh_server.sh, which starts the servers and times their starts.
//
// Scenarios (--scenario NAME), each against --url on a ledger made by bench_scale --generate --bills N:
//   first      the first keyword search of every list right after a start, each list once, in the order
//              --order gives (a list of letters, see kLists), then --seconds of fresh keywords over every list on
//              one connection: the time of each first request, and p50/p99 of the rest.
//   memory     one client saving 20-line bills back to back (random goods with their ids, a random company, both
//              bill types) while --searchers clients ask pages with fresh keywords of 1 to 3 characters, for
//              --seconds; then --idle seconds without load. The server's VmRSS and VmHWM (--pid) every second.
//   reconcile  the sales reconciliation over the last 30 days: its first request, then each request right after a
//              save (made untimed on a connection of its own), on 1 and on 8 connections for --seconds each; beside
//              it a trivial HTTP server's p99 from the same moments (one route answering 404, no database).
// Usage: bench_fresh_server --url http://HOST:PORT --pid PID --bills N --scenario NAME [--seconds S]
//                           [--searchers 6] [--idle 60] [--order TEXT]
//        bench_fresh_server --fill-window FILE --count C [--days 30]: adds C bills (headers, as saved by the
//                           client: random companies, both sales types) dated over the last D days to the
//                           generated ledger FILE, before a server opens it.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/loadkit.h"
#include "bench/realbills.h"
#include "core/billtypes.h"
#include "server/db/db.h"

namespace {

using loadkit::Catalog;
using loadkit::Clock;

struct Memory
{
    long rssKb = 0, hwmKb = 0, anonKb = 0;
};

Memory ReadMemory(long pid)
{
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        long* to = key == "VmRSS:" ? &m.rssKb : key == "VmHWM:" ? &m.hwmKb : key == "RssAnon:" ? &m.anonKb : nullptr;
        if (to)
            in >> *to;
        std::getline(in, key);
    }
    return m;
}

// Keywords of 1 to 3 characters from the ledger's texts, drawn at random: digits, letters of codes and numbers,
// and the Chinese characters of names and companies.
std::string FreshKeyword(std::mt19937_64& rng)
{
    static const std::vector<std::string> zh = { "螺", "丝", "母", "垫", "片", "轴", "承", "电", "线", "开", "关",
        "插", "座", "灯", "泡", "水", "管", "阀", "门", "型", "号", "往", "来", "单", "位", "规", "格" };
    static const std::string ascii = "0123456789GgRrKkCc";
    const int len = 1 + int(rng() % 3);
    std::string k;
    const bool chinese = rng() % 2;
    for (int i = 0; i < len; ++i)
        k += chinese && i < 2 ? zh[rng() % zh.size()] : std::string(1, ascii[rng() % ascii.size()]);
    return k;
}

// The lists a keyword is typed into, as the client asks them.
struct List
{
    char letter;
    const char* name;
    std::vector<std::string> (*lines)(const std::string& keyword);
};
const List kLists[] = {
    { 'i', "Xbill.page in (purchase)",
        [](const std::string& k) {
            return std::vector<std::string> { "s=Xbill.page", "type=in", "sdate=2000-01-01",
                "edate=" + loadkit::Day(std::time(nullptr)), "keyword=" + k, "page=1", "perpage=30" };
        } },
    { 'o', "Xbill.page out (sales)",
        [](const std::string& k) {
            return std::vector<std::string> { "s=Xbill.page", "type=out", "sdate=2000-01-01",
                "edate=" + loadkit::Day(std::time(nullptr)), "keyword=" + k, "page=1", "perpage=30" };
        } },
    { 'g', "Xgoods.page",
        [](const std::string& k) {
            return std::vector<std::string> { "s=Xgoods.page", "keyword=" + k, "page=1", "perpage=40" };
        } },
    { 'p', "Xgoods.pick limit=200 (picker)",
        [](const std::string& k) { return std::vector<std::string> { "s=Xgoods.pick", "keyword=" + k, "limit=200" }; } },
    { 't', "Xgoods.pick limit=50 (type-ahead)",
        [](const std::string& k) { return std::vector<std::string> { "s=Xgoods.pick", "keyword=" + k, "limit=50" }; } },
    { 's', "Xstock.page",
        [](const std::string& k) {
            return std::vector<std::string> { "s=Xstock.page", "keyword=" + k, "page=1", "perpage=40" };
        } },
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Client
{
    httplib::Client cli;
    std::string token;
    explicit Client(const std::string& url, std::string t)
        : cli(url)
        , token(std::move(t))
    {
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        cli.set_read_timeout(60, 0);
    }
    // The reply, "" when the transport failed.
    std::string post(const std::vector<std::string>& lines)
    {
        auto res = cli.Post("/", loadkit::Signed(loadkit::WithToken(lines, token)), "application/x-www-form-urlencoded");
        return res ? res->body : std::string();
    }
};

int First(const std::string& url, const std::string& token, const std::string& order, double seconds)
{
    Client c(url, token);
    std::mt19937_64 rng(std::random_device {}());
    std::printf("| list | first search after the start | keyword |\n|---|---|---|\n");
    for (char letter : order) {
        for (const List& l : kLists) {
            if (l.letter != letter)
                continue;
            const std::string k = FreshKeyword(rng);
            const auto t0 = Clock::now();
            const std::string reply = c.post(l.lines(k));
            std::printf("| %s | %.2f ms%s | %s |\n", l.name, Ms(Clock::now() - t0),
                loadkit::IsOkReply(reply) ? "" : " (FAILED)", k.c_str());
        }
    }
    std::vector<std::vector<double>> lat(std::size(kLists));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (size_t i = 0; Clock::now() < end; ++i) {
        const size_t l = i % std::size(kLists);
        const auto t0 = Clock::now();
        c.post(kLists[l].lines(FreshKeyword(rng)));
        lat[l].push_back(Ms(Clock::now() - t0));
    }
    std::printf("\n| list | searches | p50 | p99 | max |\n|---|---|---|---|---|\n");
    for (size_t l = 0; l < std::size(kLists); ++l) {
        std::vector<double>& v = lat[l];
        const double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        std::printf("| %s | %zu | %.2f ms | %.2f ms | %.2f ms |\n", kLists[l].name, v.size(),
            loadkit::Percentile(v, 0.5), loadkit::Percentile(v, 0.99), mx);
    }
    return 0;
}

int MemoryLoad(const std::string& url, const std::string& token, long pid, const Catalog& ledger, double seconds,
    int searchers, double idle)
{
    std::atomic<bool> stop { false };
    std::atomic<long> saves { 0 }, searches { 0 }, failures { 0 };
    std::vector<std::thread> threads;
    const std::string today = loadkit::Day(std::time(nullptr));
    threads.emplace_back([&] {
        Client c(url, token);
        while (!stop) {
            if (loadkit::IsOkReply(c.post(loadkit::RealBillLines(ledger, { "", "", today, "", "", 20 }))))
                ++saves;
            else
                ++failures;
        }
    });
    for (int s = 0; s < searchers; ++s) {
        threads.emplace_back([&] {
            Client c(url, token);
            std::mt19937_64 rng(std::random_device {}());
            while (!stop) {
                const List& l = kLists[rng() % std::size(kLists)];
                if (loadkit::IsOkReply(c.post(l.lines(FreshKeyword(rng)))))
                    ++searches;
                else
                    ++failures;
            }
        });
    }
    std::printf("| seconds | VmRSS | VmHWM | RssAnon | saves | searches |\n|---|---|---|---|---|---|\n");
    const auto t0 = Clock::now();
    long peakRss = 0;
    auto sample = [&](double at) {
        const Memory m = ReadMemory(pid);
        peakRss = std::max(peakRss, m.rssKb);
        std::printf("| %.0f | %ld MB | %ld MB | %ld MB | %ld | %ld |\n", at, m.rssKb / 1024, m.hwmKb / 1024,
            m.anonKb / 1024, saves.load(), searches.load());
        std::fflush(stdout);
        return m;
    };
    for (int t = 1; std::chrono::duration<double>(Clock::now() - t0).count() < seconds; ++t) {
        std::this_thread::sleep_until(t0 + std::chrono::seconds(t));
        if (t % 10 == 0 || t <= 5)
            sample(t);
        else
            peakRss = std::max(peakRss, ReadMemory(pid).rssKb);
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    const Memory loaded = sample(std::chrono::duration<double>(Clock::now() - t0).count());
    const auto stopped = Clock::now();
    Memory after;
    for (int t = 10; t <= idle; t += 10) {
        std::this_thread::sleep_until(stopped + std::chrono::seconds(t));
        after = ReadMemory(pid);
        std::printf("| idle %d | %ld MB | %ld MB | %ld MB | | |\n", t, after.rssKb / 1024, after.hwmKb / 1024,
            after.anonKb / 1024);
        std::fflush(stdout);
    }
    std::printf("\n%ld saves, %ld searches, %ld failed; RSS at most %ld MB (sampled every second), peak (VmHWM) %ld "
                "MB, %ld MB when the load stopped, %ld MB %.0f s later\n",
        saves.load(), searches.load(), failures.load(), peakRss / 1024, loaded.hwmKb / 1024, loaded.rssKb / 1024,
        after.rssKb / 1024, idle);
    return failures ? 1 : 0;
}

int Reconcile(const std::string& url, const std::string& token, const Catalog& ledger, double seconds)
{
    loadkit::TrivialServer trivial(8);
    const std::string today = loadkit::Day(std::time(nullptr));
    const std::vector<std::string> summary = { "s=Xdz.summary", "dztype=xs",
        "sdate=" + loadkit::Day(std::time(nullptr) - 30L * 86400), "edate=" + today, "keyword=", "page=1",
        "perpage=20" };
    // The period's first request sums it whole; the scenario is what every request after a save costs.
    {
        Client c(url, token);
        const auto t0 = Clock::now();
        c.post(summary);
        std::printf("the period's first request: %.2f ms\n\n", Ms(Clock::now() - t0));
    }
    std::printf("| scenario | connections | requests | p50 | p99 | trivial server p99, same run | difference |\n"
                "|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (int conns : { 1, 8 }) {
        std::vector<std::unique_ptr<Client>> savers;
        for (int c = 0; c < conns; ++c)
            savers.push_back(std::make_unique<Client>(url, token));
        const std::string page = loadkit::Signed(loadkit::WithToken(summary, token));
        const loadkit::Figures f = loadkit::Load("reconciliation, 30 days, after a save", url, conns, seconds,
            [&](int c, long) {
                savers[size_t(c)]->post(loadkit::RealBillLines(ledger, { "", "", today, "", "", 20 }));
                return page;
            });
        // The trivial server answers 404 to everything: any reply counts.
        const loadkit::Figures t = loadkit::Load(
            "trivial", trivial.url(), conns, std::min(seconds, 3.0), [](int, long) { return std::string("x=1"); },
            [](const std::string&) { return true; }, 404);
        std::printf("| %s | %d | %ld | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n", f.name.c_str(), conns, f.requests,
            f.p50Ms, f.p99Ms, t.p99Ms, f.p99Ms - t.p99Ms);
        if (f.failures) {
            std::printf("    %ld failed; first: %s\n", f.failures, f.firstFailure.c_str());
            status = 1;
        }
    }
    return status;
}

// Bill headers dated over the last `days` days, as clients saved them (random companies, sales and returns),
// straight into the file through its own triggers.
int FillWindow(const std::string& file, int count, int days)
{
    qvs::Db db(file);
    db.exec("PRAGMA busy_timeout = 5000");
    std::int64_t ledgerId = 0, makerId = 0;
    {
        qvs::Stmt st = db.prepare("SELECT ledger_id, maker_id FROM bills LIMIT 1");
        if (!st.step()) {
            std::fprintf(stderr, "%s holds no bills\n", file.c_str());
            return 1;
        }
        ledgerId = st.i64(0);
        makerId = st.i64(1);
    }
    unsigned companies = 0;
    {
        qvs::Stmt st = db.prepare("SELECT COUNT(*) FROM companies WHERE ledger_id = ?");
        st.bind(ledgerId);
        companies = st.step() ? unsigned(std::max<std::int64_t>(1, st.i64(0))) : 1;
    }
    std::mt19937_64 rng(7);
    db.exec("BEGIN");
    qvs::Stmt bill = db.prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, ?, 'bench', 0, 0, ?)");
    for (int i = 0; i < count; ++i) {
        const std::string type = rng() % 10 ? "out" : "sr";
        char no[40], uid[40];
        std::snprintf(no, sizeof no, "W%s%08d", type.c_str(), i);
        std::snprintf(uid, sizeof uid, "window%026d", i);
        const std::string day = loadkit::Day(std::time(nullptr) - std::time_t(rng() % unsigned(days)) * 86400);
        bill.bind(ledgerId, std::string(uid), type, std::string(no), day,
            "往来单位" + std::to_string(rng() % companies), double(20 + rng() % 400),
            double(rng() % 10000000) / 100, makerId, makerId);
        bill.run();
        bill.reset();
    }
    db.exec("COMMIT");
    std::printf("%d bills added over the last %d days to %s\n", count, days, file.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const loadkit::Args args(argc, argv);
    const std::string fill = args.text("--fill-window", "");
    if (!fill.empty())
        return FillWindow(fill, args.integer("--count", 50000), std::max(1, args.integer("--days", 30)));
    const std::string url = args.text("--url", "");
    const std::string scenario = args.text("--scenario", "");
    if (url.empty() || scenario.empty()) {
        std::fprintf(stderr, "usage: bench_fresh_server --url URL --pid PID --bills N --scenario first|memory|reconcile\n");
        return 2;
    }
    const Catalog ledger = loadkit::GeneratedCatalog(args.integer("--bills", 200000));
    const std::string token = loadkit::Login(url, args.text("--user", "benchboss"), args.text("--password", "secret123"));
    if (token.empty())
        return 1;
    const double seconds = args.number("--seconds", 3);
    if (scenario == "first")
        return First(url, token, args.text("--order", "iogpts"), seconds);
    if (scenario == "memory")
        return MemoryLoad(url, token, long(args.integer("--pid", 0)), ledger, seconds, args.integer("--searchers", 6),
            args.number("--idle", 60));
    if (scenario == "reconcile")
        return Reconcile(url, token, ledger, seconds);
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
}
