// A new client's wait while many slow or idle connections are open from other addresses (100 from each of
// 127.0.0.2 and on, the share one address may hold): half send a request head a byte every few seconds, half
// sit idle on keep-alive after one answer. The baseline is the
// same new client with nothing else open, measured in the same run; memory is the process's resident size.
// Usage: bench_slow_clients [--slow N] [--idle N] [--samples N]
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "loadkit.h"
#include "support/rawhttp.h"

using namespace loadkit;

namespace {

// Sends `request` and reads the whole answer; false on a close or after 30 s.
bool Exchange(int fd, const std::string& request)
{
    if (!qvt::SendAll(fd, request))
        return false;
    std::string in = qvt::ReadHttpAnswer(fd);
    size_t head = in.find("\r\n\r\n");
    size_t cl = in.find("Content-Length: ");
    return head != std::string::npos && cl != std::string::npos
        && in.size() >= head + 4 + std::stoul(in.substr(cl + 16));
}

long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Latency
{
    double p50 = 0, p99 = 0, max = 0;
    int failed = 0;
};

// A fresh connection, one signed request, closed: what a client arriving now waits.
Latency NewClients(int port, const std::string& body, int samples)
{
    const std::string request = "POST / HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<double> ms;
    Latency l;
    for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        int fd = qvt::ConnectLoopback(port);
        bool ok = fd >= 0 && Exchange(fd, request);
        if (fd >= 0)
            close(fd);
        if (!ok) {
            ++l.failed;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (!ms.empty()) {
        l.p50 = Percentile(ms, 0.5);
        l.p99 = Percentile(ms, 0.99);
        l.max = Percentile(ms, 1.0);
    }
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    const Args args(argc, argv);
    const int slow = args.integer("--slow", 100);
    const int idle = args.integer("--idle", 100);
    const int samples = args.integer("--samples", 200);

    BenchServer bench("slow", 1);
    if (!bench.start())
        return 1;
    const int port = bench.server().port();
    const std::string body = Signed({ "s=Xnothing.here", "t=1", "r=1" });

    const long rss0 = ResidentKb();
    const Latency base = NewClients(port, body, samples);

    std::vector<int> fds;
    int crowd = 0;
    // The next crowd connection, from 127.0.0.2 and on, 100 from each.
    auto connectCrowd = [&crowd, port] {
        const std::string from = "127.0.0." + std::to_string(2 + crowd++ / 100);
        return qvt::ConnectLoopbackFrom(port, from.c_str());
    };
    for (int i = 0; i < slow; ++i) {
        int fd = connectCrowd();
        if (fd >= 0 && send(fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: ", 34, MSG_NOSIGNAL) == 34)
            fds.push_back(fd);
    }
    const size_t slowOpen = fds.size();
    const std::string ping
        = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < idle; ++i) {
        int fd = connectCrowd();
        if (fd >= 0 && Exchange(fd, ping))
            fds.push_back(fd);
    }
    std::atomic<bool> stop { false };
    std::thread dribbler([&] {
        while (!stop) {
            for (size_t i = 0; i < slowOpen; ++i)
                send(fds[i], "a", 1, MSG_NOSIGNAL);
            for (int t = 0; t < 20 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const size_t open = bench.server().openConnections();
    const long rss1 = ResidentKb();
    const Latency loaded = NewClients(port, body, samples);
    const long rss2 = ResidentKb();
    stop = true;
    dribbler.join();
    for (int fd : fds)
        close(fd);

    std::printf("new clients from 127.0.0.1, %d samples each, %u hardware threads, %d workers\n", samples,
        std::thread::hardware_concurrency(), bench.server().config().threads);
    std::printf("%-44s %9s %9s %9s %7s\n", "", "p50 ms", "p99 ms", "max ms", "failed");
    std::printf(
        "%-44s %9.2f %9.2f %9.2f %7d\n", "baseline: nothing else open", base.p50, base.p99, base.max, base.failed);
    char what[96];
    std::snprintf(
        what, sizeof what, "%zu open: %zu dribbling, %zu idle keep-alive", open, slowOpen, fds.size() - slowOpen);
    std::printf("%-44s %9.2f %9.2f %9.2f %7d\n", what, loaded.p50, loaded.p99, loaded.max, loaded.failed);
    std::printf("ratio to baseline (p50): %.2f\n", base.p50 > 0 ? loaded.p50 / base.p50 : 0.0);
    std::printf("resident memory: %ld MB before, %ld MB with the connections open, %ld MB after the samples\n",
        rss0 / 1024, rss1 / 1024, rss2 / 1024);
    return loaded.failed == 0 ? 0 : 1;
}
