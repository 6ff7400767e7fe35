// Loopback load on the API server: requests per second and latency percentiles with N keep-alive
// connections, each scenario bounded in time. Usage: bench_server_load [--seconds S] [--connections N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/sign.h"
#include "core/timeutil.h"
#include "server/db/passwords.h"
#include "server/db/users.h"
#include "server/http/apiserver.h"
#include "server/http/pipeline.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figures
{
    std::string name;
    double rps = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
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

// `connections` clients post back to back until the time is up, client i sending bodies[i % size]; every
// reply must contain `expect`.
Figures Load(const std::string& name, const std::string& url, int connections, double seconds,
    const std::vector<std::string>& bodies, const std::string& expect)
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::atomic<long> failures { 0 };
    std::mutex failMutex;
    std::string firstFailure;
    std::atomic<bool> go { false };
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 200);
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli(url);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(60, 0);
            while (!go)
                std::this_thread::yield();
            auto& mine = lat[static_cast<size_t>(c)];
            const std::string& body = bodies[static_cast<size_t>(c) % bodies.size()];
            while (Clock::now() < end) {
                auto t0 = Clock::now();
                auto res = cli.Post("/", body, "application/x-www-form-urlencoded; charset=UTF-8");
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!res || res->status != 200 || res->body.find(expect) == std::string::npos) {
                    if (++failures == 1) {
                        std::lock_guard<std::mutex> lock(failMutex);
                        firstFailure = res ? res->body.substr(0, 200) : httplib::to_string(res.error());
                    }
                }
                mine.push_back(ms);
            }
        });
    }
    // Warm-up: connections open before the clock starts counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& v : lat)
        all.insert(all.end(), v.begin(), v.end());
    Figures f;
    f.name = name;
    f.requests = static_cast<long>(all.size());
    f.failures = failures;
    f.firstFailure = firstFailure;
    f.rps = static_cast<double>(all.size()) / elapsed;
    f.maxMs = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    f.p99Ms = Percentile(all, 0.99);
    f.p50Ms = Percentile(all, 0.50);
    return f;
}

void Print(const Figures& f, double baseRps)
{
    std::printf("%-44s %9.0f req/s  x%-7.4f p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%ld requests, %ld failed)\n",
        f.name.c_str(), f.rps, baseRps > 0 ? f.rps / baseRps : 1.0, f.p50Ms, f.p99Ms, f.maxMs, f.requests, f.failures);
    if (!f.firstFailure.empty())
        std::printf("    first failure: %s\n", f.firstFailure.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    int connections = 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--connections")
            connections = std::atoi(argv[i + 1]);
    }
    std::string dir = (fs::temp_directory_path() / "qvbench-server-XXXXXX").string();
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
        // A signed-in read that takes the whole path: parse, signature, session lookup, dispatch, envelope.
        server.actions().add("Bench.ping", [](qvs::RequestContext& ctx) {
            return qvs::Ok(qv::Json { { "user", ctx.username }, { "ledger", ctx.ledgerId } });
        });
        // One account per connection: parallel logins of a single name queue behind the lockout's limit.
        std::vector<std::string> loginBodies;
        for (int c = 0; c < connections; ++c) {
            std::string user = "bench" + std::to_string(100 + c);
            qvs::CreateAdministrator(server.database(), user, "secret123", qvs::PasswordCost::Interactive);
            loginBodies.push_back(Signed({ "s=Xkuser.login", "ver=7", "u=" + user, "p=secret123", "t=1" }));
        }
        std::string error;
        if (!server.start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::string url = server.baseUrl();

        std::string token;
        {
            httplib::Client cli(url);
            auto res = cli.Post("/", loginBodies[0], "application/x-www-form-urlencoded");
            qv::Json j;
            if (!res || !qv::ParseJson(res->body, j) || (token = qv::JsonStr(j["data"], "token")).empty()) {
                std::fprintf(stderr, "login failed\n");
                return 1;
            }
        }

        // One hash on its own, for the cost per login.
        auto h0 = Clock::now();
        const int hashes = 10;
        std::string hash = qvs::HashPassword("secret123");
        for (int i = 0; i < hashes; ++i)
            qvs::VerifyPassword(hash, "secret123");
        double hashMs = std::chrono::duration<double, std::milli>(Clock::now() - h0).count() / (hashes + 1);

        // The pipeline alone, one thread, no HTTP.
        std::string pingBody = Signed({ "s=Bench.ping", "token=" + token, "t=1", "r=1" });
        long pipeCount = 0;
        auto p0 = Clock::now();
        auto pEnd = p0 + std::chrono::milliseconds(static_cast<long>(seconds * 1000 / 2));
        while (Clock::now() < pEnd) {
            qvs::HandleApiRequest(server.state(), server.actions(), pingBody);
            ++pipeCount;
        }
        double pipeRps = static_cast<double>(pipeCount) / std::chrono::duration<double>(Clock::now() - p0).count();

        std::printf("loopback load, %d keep-alive connections, %.1f s per scenario, %u hardware threads\n", connections,
            seconds, std::thread::hardware_concurrency());
        std::printf("password hash: %s, %.1f ms per hash or verify on one thread\n",
            qvs::PasswordCostText(qvs::PasswordCost::Interactive).c_str(), hashMs);
        std::printf("pipeline only (no HTTP), 1 thread: %.0f req/s\n\n", pipeRps);

        Figures base
            = Load("baseline: empty body (HTTP + envelope only)", url, connections, seconds, { "" }, "请求内容为空");
        Figures unknown = Load("signed unknown action", url, connections, seconds,
            { Signed({ "s=Xnothing.here", "t=1", "r=1" }) }, "未知的接口");
        Figures ping
            = Load("signed-in read action (whole path)", url, connections, seconds, { pingBody }, "\"ret\":200");
        Figures login = Load("successful login (Argon2id)", url, connections, seconds, loginBodies, "\"ret\":200");
        Print(base, base.rps);
        Print(unknown, base.rps);
        Print(ping, base.rps);
        Print(login, base.rps);
        if (base.failures || unknown.failures || ping.failures || login.failures)
            code = 1;
        server.stop();
    }
    fs::remove_all(dir);
    return code;
}
