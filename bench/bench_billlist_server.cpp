// Loopback load on "s=Xbill.page" against a ledger of 200 000 bills: requests per second and latency
// percentiles with N keep-alive connections, each scenario bounded in time, as ratios against a signed-in
// no-op action measured in the same run. Also prints the query plans the page uses.
// Usage: bench_billlist_server [--seconds S] [--connections N] [--bills N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/billtypes.h"
#include "core/json.h"
#include "core/sign.h"
#include "server/db/billstore.h"
#include "server/db/db.h"
#include "server/db/users.h"
#include "server/http/apiserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::Json;

std::string Day(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Bills of the four types spread over three years, headers only (the list reads no lines), in one transaction.
double GenerateBills(qvs::Database& db, std::int64_t ledgerId, std::int64_t makerId, int count)
{
    auto t0 = Clock::now();
    std::mt19937 rng(42);
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    const std::time_t first = std::time(nullptr) - 1095L * 86400;
    qvs::Stmt st = w->prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'bench', 0, 0, ?)");
    for (int i = 0; i < count; ++i) {
        const qv::BillTypeInfo& type = qv::BillTypes()[static_cast<size_t>(i % 4)];
        const std::string date = Day(first + static_cast<std::time_t>(rng() % 1095) * 86400);
        char no[32];
        std::snprintf(no, sizeof no, "%s%08d", type.numberPrefix, i);
        char uid[40];
        std::snprintf(uid, sizeof uid, "%032d", i);
        st.bind(ledgerId, std::string(uid), std::string(type.key), std::string(no), date,
            "往来单位" + std::to_string(rng() % 2000), std::string(i % 50 == 0 ? "加急" : ""),
            static_cast<double>(1 + rng() % 100), static_cast<double>(rng() % 1000000) / 100.0, makerId, makerId);
        st.run();
        st.reset();
    }
    tx.commit();
    w->exec("ANALYZE");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Figures
{
    std::string name;
    double rps = 0;
    double p50Ms = 0, p99Ms = 0;
    long requests = 0, failures = 0;
    std::string firstFailure;
};

std::string Signed(const std::vector<std::string>& lines)
{
    return qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
}

double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

Figures Load(const std::string& name, const std::string& url, int connections, double seconds, const std::string& body)
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::atomic<long> failures { 0 };
    std::mutex failMutex;
    std::string firstFailure;
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    Clock::time_point end;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli(url);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(60, 0);
            ++ready;
            while (!go)
                std::this_thread::yield();
            auto& mine = lat[static_cast<size_t>(c)];
            while (Clock::now() < end) {
                auto t0 = Clock::now();
                auto res = cli.Post("/", body, "application/x-www-form-urlencoded; charset=UTF-8");
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!res || res->status != 200 || res->body.compare(0, 11, "{\"ret\":200,") != 0) {
                    if (++failures == 1) {
                        std::lock_guard<std::mutex> lk(failMutex);
                        firstFailure = res ? res->body.substr(0, 200) : "transport failure";
                    }
                }
            }
        });
    }
    while (ready < connections)
        std::this_thread::yield();
    auto start = Clock::now();
    end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : lat)
        all.insert(all.end(), v.begin(), v.end());
    Figures f;
    f.name = name;
    f.requests = static_cast<long>(all.size());
    f.failures = failures;
    f.firstFailure = firstFailure;
    f.rps = static_cast<double>(all.size()) / elapsed;
    f.p99Ms = Percentile(all, 0.99);
    f.p50Ms = Percentile(all, 0.50);
    return f;
}

void Print(const Figures& f, double baseRps)
{
    std::printf("| %-44s | %8.0f | %7.4f | %7.2f ms | %7.2f ms | %ld (%ld failed)\n", f.name.c_str(), f.rps,
        baseRps > 0 ? f.rps / baseRps : 1.0, f.p50Ms, f.p99Ms, f.requests, f.failures);
    if (!f.firstFailure.empty())
        std::printf("    first failure: %s\n", f.firstFailure.c_str());
}

std::string Call(const std::string& url, const std::vector<std::string>& lines)
{
    httplib::Client cli(url);
    cli.set_read_timeout(60, 0);
    auto res = cli.Post("/", Signed(lines), "application/x-www-form-urlencoded");
    return res ? res->body : std::string();
}

void PrintPlan(qvs::Database& db, const std::string& what, const std::string& sql)
{
    qvs::Database::Reader r = db.read();
    qvs::Stmt st = r->prepare("EXPLAIN QUERY PLAN " + sql);
    std::printf("plan of %s:\n", what.c_str());
    while (st.step())
        std::printf("    %s\n", st.text(3).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    int connections = 8;
    int bills = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--connections")
            connections = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--bills")
            bills = std::max(0, std::atoi(argv[i + 1]));
    }
    std::string dir = (fs::temp_directory_path() / "qvbench-billlist-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return 1;

    qvs::ServerConfig config;
    config.port = 0;
    config.dbPath = dir + "/ledger.db";
    config.threads = std::max(32, connections * 2);
    config.keepAliveSeconds = 10;
    config.keepAliveMaxRequests = 1'000'000;
    int code = 0;
    {
        qvs::ApiServer server(config);
        server.actions().add("Bench.ping", [](qvs::RequestContext& ctx) {
            return qvs::Ok(Json { { "user", ctx.username }, { "ledger", ctx.ledgerId } });
        });
        std::int64_t adminId = 0;
        qvs::CreateAdministrator(server.database(), "benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
        std::int64_t ledgerId = 0;
        {
            qvs::Database::Reader r = server.database().read();
            ledgerId = qvs::FindUserById(*r, adminId)->ledgerId;
        }
        const double genSeconds = GenerateBills(server.database(), ledgerId, adminId, bills);

        std::string error;
        if (!server.start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string url = server.baseUrl();
        Json login;
        qv::ParseJson(Call(url, { "s=Xkuser.login", "ver=7", "u=benchboss", "p=secret123", "t=1" }), login);
        const std::string token = qv::JsonStr(login["data"], "token");
        if (token.empty()) {
            std::fprintf(stderr, "login failed\n");
            return 1;
        }
        auto body = [&](std::vector<std::string> lines) {
            lines.push_back("token=" + token);
            lines.push_back("t=1");
            lines.push_back("r=1");
            return Signed(lines);
        };
        const std::string sdate = Day(std::time(nullptr) - 90L * 86400);
        const std::string edate = Day(std::time(nullptr));
        auto page = [&](const std::string& s, const std::string& e, const std::string& kw, int p) {
            return body({ "s=Xbill.page", "type=out", "sdate=" + s, "edate=" + e, "keyword=" + kw,
                "page=" + std::to_string(p), "perpage=30" });
        };

        std::printf(
            "ledger: %d bills (%d of each type) over three years, generated in %.1f s\n", bills, bills / 4, genSeconds);
        PrintPlan(server.database(), "count and sum",
            "SELECT COUNT(*), COALESCE(SUM(b.total), 0) FROM bills b WHERE b.ledger_id = 1 AND b.type = 'out' "
            "AND b.bill_date >= '2024-01-01' AND b.bill_date <= '2024-03-31'");
        PrintPlan(server.database(), "the page",
            "SELECT b.uid FROM bills b LEFT JOIN users u ON u.id = b.maker_id WHERE b.ledger_id = 1 AND "
            "b.type = 'out' AND b.bill_date >= '2024-01-01' AND b.bill_date <= '2024-03-31' ORDER BY "
            "b.bill_date DESC, b.id DESC LIMIT 30 OFFSET 0");
        std::printf("\n%d keep-alive connections, %.1f s per scenario, %u hardware threads\n\n", connections, seconds,
            std::thread::hardware_concurrency());
        std::printf("| %-44s | %8s | %7s | %10s | %10s | requests\n", "scenario", "req/s", "vs base", "p50", "p99");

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
        for (const Figures& f : figures) {
            Print(f, figures.front().rps);
            if (f.failures)
                code = 1;
        }
        server.stop();
    }
    fs::remove_all(dir);
    return code;
}
