// What one client can take from everyone else, measured on whole server processes so that a build from
// before a change and one after it run the same loads in the same run (give the same program twice to
// compare a build with itself):
//   one-address: 1000 connections from 127.0.0.2 (half send a request head a byte at a time, half sit on
//     keep-alive sending a tiny request every 10 s, and every one that is closed is opened again), while a
//     client from 127.0.0.1 signs in again and again and saves goods. Baseline: the same client with nothing
//     else open.
//   many-addresses: 100 connections from each of 30 addresses (half silent, half dribbling a head, each one
//     closed opened again), while a client from 127.0.0.1 signs in and saves goods and reads the goods page.
//   dribbled-bodies: 10 connections announce 32 MB bodies and send a byte every 5 s, while a client from
//     127.0.0.1 saves 300-line bills.
//   memory: 40 connections ask for a 15 MB print template and do not read the reply; then 16 batch imports of
//     30 MB (3.3 million empty rows) at once. The server's peak resident memory, and another client's pings
//     meanwhile.
// Usage: bench_server_limits --before SERVER --after SERVER [--seconds N]
//            [--scenario one-address|many-addresses|dribbled-bodies|memory|all]
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "loadkit.h"
#include "support/rawhttp.h"

extern char** environ;

using namespace loadkit;

namespace {

namespace fs = std::filesystem;

// A server program running on a fresh database in a folder of its own, with one administrator.
class ServerProcess
{
public:
    ServerProcess(const std::string& exe, int port)
        : m_port(port)
    {
        m_dir = (fs::temp_directory_path() / "qvbench-limits-XXXXXX").string();
        if (!mkdtemp(m_dir.data()))
            throw std::runtime_error("cannot make a folder");
        const std::string db = m_dir + "/ledger.db";
        if (run({ exe, "--db", db, "--create-admin", "boss01", "secret123" }, true) != 0)
            throw std::runtime_error("cannot create the administrator with " + exe);
        m_pid = run({ exe, "--db", db, "--listen", "127.0.0.1:" + std::to_string(port) }, false);
        for (int i = 0; i < 500; ++i) {
            int fd = qvt::ConnectLoopback(port);
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the server did not start: " + exe);
    }
    ~ServerProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    // Peak resident memory in MB.
    long peakMb() const { return status("VmHWM:") / 1024; }
    long residentMb() const { return status("VmRSS:") / 1024; }

private:
    long status(const char* key) const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0)
                return std::stol(line.substr(std::strlen(key)));
        return -1;
    }
    // Starts a program; with `wait` its exit status, else its process id.
    static int run(std::vector<std::string> args, bool wait)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return -1;
        if (!wait)
            return pid;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = 0;
};

// Connections that keep their places: every one the server closes is opened again on the next round (every
// 500 ms), from the same source address.
enum class Holder
{
    Silent, // connects and sends nothing
    Head, // sends a request head a byte a round
    Ping, // sits on keep-alive with a tiny request every 10 s
    Body, // announces a 32 MB body and sends a byte of it every 5 s
};

class Crowd
{
public:
    Crowd(int port, std::vector<std::string> sources, int perSource, std::function<Holder(size_t slot)> kind)
        : m_port(port)
        , m_sources(std::move(sources))
        , m_kind(std::move(kind))
        , m_slots(m_sources.size() * static_cast<size_t>(perSource))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
        for (auto& s : m_slots)
            if (s.fd >= 0)
                close(s.fd);
    }
    int open() const { return m_open; }
    long reopened() const { return m_reopened; }

private:
    struct Slot
    {
        int fd = -1;
        Clock::time_point nextByte;
    };
    void run()
    {
        const std::string ping = "GET /xiazai.png HTTP/1.1\r\nHost: x\r\n\r\n";
        const std::string bodyHead = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: 33554432\r\n\r\ns=";
        while (!m_stop) {
            int open = 0;
            const auto now = Clock::now();
            for (size_t i = 0; i < m_slots.size() && !m_stop; ++i) {
                Slot& s = m_slots[i];
                const Holder kind = m_kind(i);
                if (s.fd >= 0) {
                    // Whatever came back is read; an end of stream frees the slot.
                    char buf[65536];
                    ssize_t n;
                    bool closed = false;
                    while ((n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT)) != 0) {
                        if (n < 0) {
                            closed = errno != EAGAIN && errno != EWOULDBLOCK;
                            break;
                        }
                    }
                    if (n == 0 || closed) {
                        close(s.fd);
                        s.fd = -1;
                        ++m_reopened;
                    }
                }
                if (s.fd < 0) {
                    s.fd = qvt::ConnectLoopbackFrom(m_port, m_sources[i % m_sources.size()].c_str());
                    if (s.fd < 0)
                        continue;
                    if (kind == Holder::Head)
                        qvt::SendAll(s.fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: ");
                    else if (kind == Holder::Body)
                        qvt::SendAll(s.fd, bodyHead);
                    const long spread = kind == Holder::Ping ? 10000 : 5000;
                    s.nextByte = now + std::chrono::milliseconds(spread * static_cast<long>(i % 100) / 100);
                }
                if (kind == Holder::Head) {
                    send(s.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                } else if (kind == Holder::Ping && now >= s.nextByte) {
                    send(s.fd, ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    s.nextByte = now + std::chrono::seconds(10);
                } else if (kind == Holder::Body && now >= s.nextByte) {
                    send(s.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    s.nextByte = now + std::chrono::seconds(5);
                }
                ++open;
            }
            m_open = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    int m_port;
    std::vector<std::string> m_sources;
    std::function<Holder(size_t)> m_kind;
    std::vector<Slot> m_slots;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_open { 0 };
    std::atomic<long> m_reopened { 0 };
    std::thread m_thread;
};

struct SignIns
{
    double p50 = 0, max = 0;
    int failed = 0, total = 0, withinSecond = 0;
    std::string firstFailure;
};

// `count` sign-ins one after another, each on a connection of its own.
SignIns SignInRepeatedly(const std::string& url, int count)
{
    SignIns s;
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        const std::string reply = Call(url, { "s=Xkuser.login", "ver=7", "u=boss01", "p=secret123", "t=1" });
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ++s.total;
        if (!IsOkReply(reply)) {
            if (s.failed++ == 0)
                s.firstFailure = reply.empty() ? std::string("no answer") : reply.substr(0, 160);
            continue;
        }
        s.withinSecond += took <= 1000 ? 1 : 0;
        ms.push_back(took);
    }
    s.p50 = Percentile(ms, 0.5);
    s.max = Percentile(ms, 1.0);
    return s;
}

void PrintSignIns(const char* what, const SignIns& s)
{
    std::printf("| %-44s | sign-ins %2d/%2d answered, %2d within 1 s | p50 %7.2f ms | max %7.2f ms |\n", what,
        s.total - s.failed, s.total, s.withinSecond, s.p50, s.max);
    if (!s.firstFailure.empty())
        std::printf("    first failure: %s\n", s.firstFailure.c_str());
}

using Work = std::function<Figures(const std::string& name, const std::string& url, const std::string& token)>;

// Goods saved on 4 keep-alive connections for `seconds`; with `pages`, every other request reads the goods page.
Work GoodsWork(double seconds, bool pages)
{
    return [seconds, pages](const std::string& name, const std::string& url, const std::string& token) {
        std::atomic<long> serial { 0 };
        return Load(name, url, 4, seconds, [&](int, long i) {
            if (pages && i % 2 == 1)
                return Signed(WithToken({ "s=Xgoods.page", "page=1", "perpage=40", "keyword=" }, token));
            const long n = serial++;
            return Signed(WithToken({ "s=Xgoods.save", "id=0", "code=", "name=商品" + std::to_string(n), "spec=",
                                        "unit=个", "category=", "barcode=", "cost_price=1", "sale_price=2", "remark=" },
                token));
        });
    };
}

// New bills of 300 lines (about 85 KB as the client sends them) saved one after another for `seconds`.
Work BillWork(double seconds)
{
    return [seconds](const std::string& name, const std::string& url, const std::string& token) {
        qv::Json items = qv::Json::array();
        for (int n = 0; n < 300; ++n)
            items.push_back(qv::Json { { "goods_id", 0 }, { "code", "G" + std::to_string(100000 + n) },
                { "name", "商品" + std::to_string(n) }, { "spec", "规格" + std::to_string(n % 50) },
                { "unit", n % 3 == 0 ? "箱" : "个" }, { "price", 12.5 }, { "qty", 2 }, { "amount", 25 },
                { "remark", "" }, { "ext1", "" }, { "ext2", "" }, { "ext3", "" }, { "ext4", "" }, { "ext5", "" } });
        const std::string body = Signed(WithToken({ "s=Xbill.save", "bill_uid=", "type=out", "bill_no=",
                                                      "bill_date=2024-03-05", "company_name=往来单位1", "receiver=",
                                                      "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=",
                                                      "ext3=", "ext4=", "ext5=", "items=" + qv::DumpJson(items) },
            token));
        return Load(name + " (" + std::to_string(body.size() / 1000) + " kB each)", url, 1, seconds, body);
    };
}

// A crowd beside one client of 127.0.0.1: its sign-ins one after another, then its `work`. The baseline is the
// same client with nothing else open, on the first build.
void BesideACrowd(const char* what, const std::vector<std::pair<std::string, std::string>>& builds,
    const std::vector<std::string>& sources, int perSource, const std::function<Holder(size_t)>& kind,
    const Work& work)
{
    std::printf("%s\n", what);
    PrintHeader();
    double baseRps = 0;
    for (const auto& [label, exe] : builds) {
        ServerProcess server(exe, loadkit::FreePort());
        const std::string token = Login(server.url(), "boss01", "secret123");
        if (baseRps == 0) {
            SignIns quiet = SignInRepeatedly(server.url(), 20);
            Figures f = work("baseline (" + label + "), nothing else open", server.url(), token);
            baseRps = f.rps;
            PrintRow(f, baseRps);
            PrintSignIns(("baseline (" + label + ")").c_str(), quiet);
        }
        Crowd crowd(server.port(), sources, perSource, kind);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const int held = crowd.open();
        SignIns s = SignInRepeatedly(server.url(), 20);
        Figures f = work(label + ": beside the crowd", server.url(), token);
        PrintRow(f, baseRps);
        PrintSignIns((label + ": sign-ins beside the crowd").c_str(), s);
        std::printf("    the crowd had %d sockets connected; the server closed %ld of them, each opened again\n", held,
            crowd.reopened());
    }
}

void OneAddress(const std::vector<std::pair<std::string, std::string>>& builds, double seconds)
{
    char what[512];
    std::snprintf(what, sizeof what,
        "one address: 1000 connections from 127.0.0.2 (500 dribbling a head, 500 keep-alive pinging every 10 s, "
        "reopened when closed); a client from 127.0.0.1 signs in 20 times and saves goods on 4 keep-alive "
        "connections for %.0f s",
        seconds);
    BesideACrowd(what, builds, { "127.0.0.2" }, 1000,
        [](size_t i) { return i % 2 == 0 ? Holder::Head : Holder::Ping; }, GoodsWork(seconds, false));
}

void ManyAddresses(const std::vector<std::pair<std::string, std::string>>& builds, double seconds)
{
    std::vector<std::string> sources;
    for (int a = 2; a < 32; ++a)
        sources.push_back("127.0.0." + std::to_string(a));
    char what[512];
    std::snprintf(what, sizeof what,
        "many addresses: 100 connections from each of 127.0.0.2 to 127.0.0.31 (3000: half silent, half dribbling a "
        "head, reopened when closed); a client from 127.0.0.1 signs in 20 times, then saves goods and reads the "
        "goods page on 4 keep-alive connections for %.0f s",
        seconds);
    BesideACrowd(what, builds, sources, 100, [](size_t i) { return i % 2 == 0 ? Holder::Silent : Holder::Head; },
        GoodsWork(seconds, true));
}

void DribbledBodies(const std::vector<std::pair<std::string, std::string>>& builds, double seconds)
{
    char what[512];
    std::snprintf(what, sizeof what,
        "dribbled bodies: 10 connections from 127.0.0.2 announce 32 MB bodies and send a byte every 5 s (reopened "
        "when closed); a client from 127.0.0.1 signs in 20 times, then saves 300-line bills for %.0f s",
        seconds);
    BesideACrowd(what, builds, { "127.0.0.2" }, 10, [](size_t) { return Holder::Body; }, BillWork(seconds));
}

// Sends `request` and never reads: the reply waits in the server.
int AskAndStall(int port, const std::string& request)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !qvt::SendAll(fd, request)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string RawPost(const std::string& body)
{
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Pings from another client while `busy` runs; how many were answered, and their p99.
struct Pings
{
    long ok = 0, failed = 0;
    double p99 = 0;
};

void Memory(const std::vector<std::pair<std::string, std::string>>& builds)
{
    // A template of 15 MB: a JSON object whose one text is long.
    std::string tpl = "{\"pages\":[{\"items\":[{\"type\":\"text\",\"text\":\"";
    tpl += std::string(15u << 20, 'x');
    tpl += "\"}]}]}";
    std::string rows = "[";
    while (rows.size() < 10'000'000)
        rows += "{},";
    rows.back() = ']';
    std::printf("memory: 40 connections ask for a 15 MB print template and read nothing (5 s); then 16 batch "
                "imports of %zu empty rows at once; a third client asks for the goods page meanwhile\n",
        rows.size() / 3);
    std::printf("| %-30s | %-22s | %12s | %12s | %s\n", "build", "load", "peak RSS", "RSS before", "pings");
    for (const auto& [label, exe] : builds) {
        ServerProcess server(exe, loadkit::FreePort());
        const std::string token = Login(server.url(), "boss01", "secret123");
        const std::string saved
            = Call(server.url(), WithToken({ "s=Xprint.tplSave", "tpl_key=out", "template=" + tpl }, token));
        if (!IsOkReply(saved))
            std::printf("    template not saved: %s\n", saved.substr(0, 160).c_str());
        auto pingWhile = [&](const std::function<void()>& busy) {
            std::atomic<bool> done { false };
            Pings p;
            std::vector<double> ms;
            std::thread pinger([&] {
                const std::string body = Signed(WithToken({ "s=Xgoods.page", "page=1" }, token));
                httplib::Client cli(server.url());
                cli.set_read_timeout(30, 0);
                while (!done) {
                    const auto t0 = Clock::now();
                    auto res = cli.Post("/", body, "application/x-www-form-urlencoded");
                    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (res && res->status == 200 && IsOkReply(res->body))
                        ++p.ok;
                    else
                        ++p.failed;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            busy();
            done = true;
            pinger.join();
            p.p99 = Percentile(ms, 0.99);
            return p;
        };
        auto printRow = [&](const char* load, long before, const Pings& p) {
            std::printf("| %-30s | %-22s | %9ld MB | %9ld MB | %ld answered, %ld failed, p99 %.1f ms\n", label.c_str(),
                load, server.peakMb(), before, p.ok, p.failed, p.p99);
        };

        long before = server.residentMb();
        Pings p = pingWhile([&] {
            const std::string ask = RawPost(Signed(WithToken({ "s=Xprint.tplGet", "tpl_key=out" }, token)));
            std::vector<int> fds;
            for (int i = 0; i < 40; ++i)
                fds.push_back(AskAndStall(server.port(), ask));
            std::this_thread::sleep_for(std::chrono::seconds(5));
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
        });
        printRow("40 unread templates", before, p);

        before = server.residentMb();
        const std::string batch = Signed(WithToken({ "s=Xgoods.batchSave", "items=" + rows }, token));
        p = pingWhile([&] {
            std::vector<std::thread> senders;
            for (int i = 0; i < 16; ++i)
                senders.emplace_back([&] {
                    httplib::Client cli(server.url());
                    cli.set_read_timeout(60, 0);
                    cli.set_write_timeout(60, 0);
                    cli.Post("/", batch, "application/x-www-form-urlencoded");
                });
            for (auto& t : senders)
                t.join();
        });
        printRow("16 batches of 30 MB", before, p);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A crowd of thousands of sockets.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const Args args(argc, argv);
    const std::string before = args.text("--before", "");
    const std::string after = args.text("--after", "");
    const std::string scenario = args.text("--scenario", "all");
    const double seconds = args.number("--seconds", 5);
    if (before.empty() || after.empty()) {
        std::fprintf(stderr,
            "usage: bench_server_limits --before SERVER --after SERVER [--scenario "
            "one-address|many-addresses|dribbled-bodies|memory|all] [--seconds N]\n");
        return 2;
    }
    const std::vector<std::pair<std::string, std::string>> builds { { "before", before }, { "after", after } };
    try {
        if (scenario == "one-address" || scenario == "all")
            OneAddress(builds, seconds);
        if (scenario == "many-addresses" || scenario == "all")
            ManyAddresses(builds, seconds);
        if (scenario == "dribbled-bodies" || scenario == "all")
            DribbledBodies(builds, seconds);
        if (scenario == "memory" || scenario == "all")
            Memory(builds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
