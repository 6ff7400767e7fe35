// A signed-in user's saves and pages while sign-ins flood the server:
//   quiet           the user alone, the baseline of each server;
//   wrong passwords 100 connections, each from an address of its own (127.0.1.x, paced 127.0.3.x), send wrong passwords
//   for
//                   unknown names back to back until their address has had 19 answered failures, one below
//                   its limit; a refusal for lack of room ("busy") is sent again at once, or, in the
//                   "paced" row, after 50 ms, as a person clicking again would;
//   right password  64 connections from one address (127.0.2.1) sign one account in with its right
//                   password back to back.
// Every server executable given runs in turn, as a process of its own on a fresh database, so the figures of
// two builds come from the same run on the same machine.
// Usage: bench_signin_server --new BIN [--base BIN] [--seconds 15]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "loadkit.h"
#include "server/db/passwords.h"

extern char** environ;

namespace {

using loadkit::Clock;

constexpr int kWrongConnections = 100;
constexpr int kWrongPerAddress = 19; // the failure limit per address is 20 a minute
constexpr int kRightConnections = 64;

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// A server executable on a fresh database of its own, stopped and removed with the object.
class ServerProcess
{
public:
    explicit ServerProcess(const std::string& bin)
    {
        m_dir = (std::filesystem::temp_directory_path() / "qvbench-signin-XXXXXX").string();
        if (!mkdtemp(m_dir.data()))
            throw std::runtime_error("cannot make a folder for the database");
        m_db = m_dir + "/ledger.db";
        {
            qvs::Database db(m_db);
            db.migrate();
            std::int64_t id = 0;
            qvs::CreateAdministrator(db, "boss01", "secret123", qvs::PasswordCost::Minimal, &id);
            // Signed in by the flood: its hash costs what a real account's does.
            qvs::CreateAdministrator(db, "flood01", "secret123", qvs::PasswordCost::Interactive, &id);
        }
        const int port = loadkit::FreePort();
        m_url = "http://127.0.0.1:" + std::to_string(port);
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        const std::string log = m_dir + "/server.log";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> args { bin, "--listen", listen, "--db", m_db };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + bin);
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 200; ++i) {
            httplib::Client c(m_url);
            c.set_connection_timeout(0, 100'000);
            if (c.Get("/nothing-here"))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error(bin + " did not start listening");
    }
    ~ServerProcess()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        std::filesystem::remove_all(m_dir);
    }
    const std::string& url() const { return m_url; }

private:
    std::string m_dir, m_db, m_url;
    pid_t m_pid = 0;
};

struct Latencies
{
    std::vector<double> save, page;
    long failures = 0;
    std::string firstFailure;
};

// Answers the floods got, by kind.
struct FloodCounts
{
    std::atomic<long> ok { 0 }, wrong { 0 }, tooOften { 0 }, busy { 0 }, other { 0 };
    void count(const httplib::Result& res)
    {
        if (!res || res->status != 200) {
            ++other;
            return;
        }
        const std::string& b = res->body;
        if (b.compare(0, 11, "{\"ret\":200,") == 0)
            ++ok;
        else if (b.compare(0, 11, "{\"ret\":401,") == 0)
            ++wrong;
        else if (b.compare(0, 11, "{\"ret\":429,") == 0)
            ++tooOften;
        else if (b.compare(0, 11, "{\"ret\":503,") == 0)
            ++busy;
        else
            ++other;
    }
};

// A flood connection. Its thread runs at the lowest priority: the flood stands in for machines elsewhere,
// and the processors it needs for itself would otherwise be taken from the server it floods.
std::unique_ptr<httplib::Client> FloodClient(const std::string& url, const std::string& from)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    auto c = std::make_unique<httplib::Client>(url);
    c->set_interface(from);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120, 0);
    return c;
}

enum class Flood { None, WrongPasswords, WrongPasswordsPaced, RightPassword };

// The user's saves and pages for `seconds` beside `flood`.
Latencies Run(const ServerProcess& server, const std::string& token, Flood flood, double seconds, FloodCounts& fc)
{
    std::atomic<bool> stop { false };
    std::vector<std::thread> flooders;
    if (flood == Flood::WrongPasswords || flood == Flood::WrongPasswordsPaced) {
        for (int c = 0; c < kWrongConnections; ++c)
            flooders.emplace_back([&, c] {
                // Each run from addresses of its own: the failures of the one before still count.
                const std::string net = flood == Flood::WrongPasswords ? "127.0.1." : "127.0.3.";
                auto cli = FloodClient(server.url(), net + std::to_string(c + 1));
                int failures = 0;
                for (long i = 0; !stop && failures < kWrongPerAddress; ++i) {
                    const std::string name = "nouser" + std::to_string(c) + "x" + std::to_string(i);
                    auto res = cli->Post("/",
                        loadkit::Signed({ "s=Xkuser.login", "ver=7", "u=" + name, "p=wrong-password", "t=1" }),
                        "application/x-www-form-urlencoded");
                    fc.count(res);
                    if (res && res->body.compare(0, 11, "{\"ret\":401,") == 0)
                        ++failures;
                    else if (flood == Flood::WrongPasswordsPaced && res
                        && res->body.compare(0, 11, "{\"ret\":503,") == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
    } else if (flood == Flood::RightPassword) {
        for (int c = 0; c < kRightConnections; ++c)
            flooders.emplace_back([&] {
                auto cli = FloodClient(server.url(), "127.0.2.1");
                while (!stop)
                    fc.count(cli->Post("/",
                        loadkit::Signed({ "s=Xkuser.login", "ver=7", "u=flood01", "p=secret123", "t=1" }),
                        "application/x-www-form-urlencoded"));
            });
    }

    Latencies out;
    httplib::Client cli(server.url());
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(120, 0);
    const std::string today = loadkit::Day(std::time(nullptr));
    const std::string items = qv::DumpJson(qv::Json::array({ qv::Json { { "goods_id", 0 }, { "code", "B001" },
        { "name", "螺丝" }, { "unit", "个" }, { "qty", 3 }, { "price", 8.5 }, { "amount", 25.5 } } }));
    static long serial = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        ++serial;
        const std::string save = loadkit::Signed(loadkit::WithToken(
            { "s=Xbill.save", "type=out", "bill_uid=", "bill_no=", "bill_date=" + today, "company_name=往来单位1",
                "remark=", "items=" + items, "save_key=signinbench" + std::to_string(1000000000L + serial) },
            token));
        const std::string page = loadkit::Signed(loadkit::WithToken(
            { "s=Xbill.page", "type=out", "sdate=2000-01-01", "edate=2099-12-31", "page=1", "perpage=20" }, token));
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            auto res = cli.Post("/", k == 0 ? save : page, "application/x-www-form-urlencoded; charset=UTF-8");
            (k == 0 ? out.save : out.page)
                .push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!res || res->status != 200 || !loadkit::IsOkReply(res->body)) {
                if (++out.failures == 1)
                    out.firstFailure = res ? res->body.substr(0, 200) : httplib::to_string(res.error());
            }
        }
    }
    stop = true;
    for (auto& t : flooders)
        t.join();
    return out;
}

void RunServer(const std::string& label, const std::string& bin, double seconds)
{
    ServerProcess server(bin);
    const std::string token = loadkit::Login(server.url(), "boss01", "secret123");
    if (token.empty())
        throw std::runtime_error("the user could not sign in");
    std::printf("\n%s: %s   (load average before: %s)\n", label.c_str(), bin.c_str(), LoadAverage().c_str());
    std::printf("| %-16s | %9s | %9s | %9s | %9s | %9s | %-52s |\n", "flood", "save p50", "save p99", "page p50",
        "page p99", "p99 ×quiet", "sign-in answers: ok (sessions)/wrong/429/busy/other");
    double quietP99 = 0;
    const struct
    {
        const char* name;
        Flood flood;
    } phases[] = { { "quiet", Flood::None }, { "wrong passwords", Flood::WrongPasswords },
        { "right password", Flood::RightPassword }, { "wrong, paced", Flood::WrongPasswordsPaced } };
    for (const auto& ph : phases) {
        FloodCounts fc;
        Latencies l = Run(server, token, ph.flood, seconds, fc);
        std::vector<double> both = l.save;
        both.insert(both.end(), l.page.begin(), l.page.end());
        const double p99 = loadkit::Percentile(both, 0.99);
        if (ph.flood == Flood::None)
            quietP99 = p99;
        // Every sign-in answered 200 made a session row.
        char answers[96];
        std::snprintf(answers, sizeof answers, "%ld/%ld/%ld/%ld/%ld", fc.ok.load(), fc.wrong.load(), fc.tooOften.load(),
            fc.busy.load(), fc.other.load());
        std::printf("| %-16s | %6.1f ms | %6.1f ms | %6.1f ms | %6.1f ms | %9.1f | %-52s |\n", ph.name,
            loadkit::Percentile(l.save, 0.5), loadkit::Percentile(l.save, 0.99), loadkit::Percentile(l.page, 0.5),
            loadkit::Percentile(l.page, 0.99), quietP99 > 0 ? p99 / quietP99 : 1.0, answers);
        if (l.failures)
            std::printf("    %ld of the user's requests failed, the first: %s\n", l.failures, l.firstFailure.c_str());
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    loadkit::Args args(argc, argv);
    const std::string newBin = args.text("--new", "");
    const std::string baseBin = args.text("--base", "");
    const double seconds = args.number("--seconds", 15);
    if (newBin.empty()) {
        std::fprintf(stderr, "usage: bench_signin_server --new BIN [--base BIN] [--seconds 15]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    qvs::InitCrypto();
    std::printf("%u hardware threads, %.0f s per flood; the user saves a 1-line bill and reads a page in turn\n",
        std::thread::hardware_concurrency(), seconds);
    try {
        if (!baseBin.empty())
            RunServer("base", baseBin, seconds);
        RunServer("new", newBin, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
