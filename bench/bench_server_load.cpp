// Loopback load on the API server: requests per second and latency percentiles with N keep-alive
// connections, each scenario bounded in time. Usage: bench_server_load [--seconds S] [--connections N]
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "loadkit.h"
#include "server/db/passwords.h"
#include "server/http/pipeline.h"

using namespace loadkit;

int main(int argc, char** argv)
{
    const Args args(argc, argv);
    const double seconds = args.number("--seconds", 5);
    const int connections = args.integer("--connections", 16);

    BenchServer bench("server", connections);
    // One account per connection: parallel logins of a single name queue behind the lockout's limit.
    std::vector<std::string> loginBodies;
    for (int c = 0; c < connections; ++c) {
        std::string user = "bench" + std::to_string(100 + c);
        bench.createAdmin(user, "secret123", qvs::PasswordCost::Interactive);
        loginBodies.push_back(Signed({ "s=Xkuser.login", "ver=7", "u=" + user, "p=secret123", "t=1" }));
    }
    if (!bench.start())
        return 1;
    const std::string& url = bench.url();
    const std::string token = bench.login("bench100", "secret123");
    if (token.empty())
        return 1;

    // One hash on its own, for the cost per login.
    auto h0 = Clock::now();
    const int hashes = 10;
    std::string hash = qvs::HashPassword("secret123");
    for (int i = 0; i < hashes; ++i)
        qvs::VerifyPassword(hash, "secret123");
    double hashMs = std::chrono::duration<double, std::milli>(Clock::now() - h0).count() / (hashes + 1);

    // The pipeline alone, one thread, no HTTP: a signed-in read that takes the whole path.
    const std::string pingBody = Signed(WithToken({ "s=Bench.ping" }, token));
    long pipeCount = 0;
    auto p0 = Clock::now();
    auto pEnd = p0 + std::chrono::milliseconds(static_cast<long>(seconds * 1000 / 2));
    while (Clock::now() < pEnd) {
        qvs::HandleApiRequest(bench.server().state(), bench.server().actions(), pingBody);
        ++pipeCount;
    }
    double pipeRps = static_cast<double>(pipeCount) / std::chrono::duration<double>(Clock::now() - p0).count();

    std::printf("loopback load, %d keep-alive connections, %.1f s per scenario, %u hardware threads\n", connections,
        seconds, std::thread::hardware_concurrency());
    std::printf("password hash: %s, %.1f ms per hash or verify on one thread\n",
        qvs::PasswordCostText(qvs::PasswordCost::Interactive).c_str(), hashMs);
    std::printf("pipeline only (no HTTP), 1 thread: %.0f req/s\n\n", pipeRps);
    PrintHeader();

    const std::vector<Figures> figures = {
        Load("baseline: empty body (HTTP + envelope only)", url, connections, seconds, std::string(),
            Contains("请求内容为空")),
        Load("signed unknown action", url, connections, seconds, Signed({ "s=Xnothing.here", "t=1", "r=1" }),
            Contains("未知的接口")),
        Load("signed-in read action (whole path)", url, connections, seconds, pingBody),
        Load("successful login (Argon2id)", url, connections, seconds,
            [&](int c, long) { return loginBodies[static_cast<size_t>(c) % loginBodies.size()]; }),
    };
    return PrintAll(figures) ? 0 : 1;
}
