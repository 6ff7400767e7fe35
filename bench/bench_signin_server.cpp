// A signed-in user's saves and pages while sign-ins flood the server:
//   quiet           the user alone, the baseline of each server;
//   wrong passwords 100 connections, each from an address of its own (127.0.1.x, paced 127.0.3.x), send wrong passwords
//   for
//                   unknown names back to back until their address has had 19 answered failures, one below
//                   its limit; a refusal for lack of room ("busy") is sent again at once, or, in the
//                   "paced" row, after 50 ms, as a person clicking again would;
//   right password  64 connections from one address (127.0.2.1) sign one account in with its right
//                   password back to back.
//   crowd 30, 100  30 or 100 connections, each from an address of its own, send wrong passwords for made-up
//                   names as fast as they are answered, without end; meanwhile the user signs in again ten
//                   times (a name signed in from its address before).
// Besides the floods (--scenario, default all):
//   staff           50 accounts sign in with their right passwords at one instant, from one address, then
//                   from 50 addresses;
//   shop            a shop of 25 behind one address, each signed in there before: 20 mistype once, then all
//                   25 sign in; then 100 names are sprayed from another address;
//   qr              30 computers behind one address show QR codes and poll them every 5 s while phones
//                   confirm them in a random order over five minutes, and 2 600 other addresses ask for codes
//                   without end; a new computer asks for a code halfway (both servers at once, 6 minutes).
// Every server executable given runs in turn, as a process of its own on a fresh database, so the figures of
// two builds come from the same run on the same machine.
// Usage: bench_signin_server --new BIN [--base BIN] [--seconds 15] [--scenario floods|staff|shop|qr|all]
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
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

#include "loadkit.h"
#include "server/db/passwords.h"

extern char** environ;

namespace {

using loadkit::Clock;

constexpr int kWrongConnections = 100;
constexpr int kWrongPerAddress = 19; // the failure limit per address is 20 a minute
constexpr int kRightConnections = 64;
constexpr int kStaff = 50;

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
        // The schema is the executable's own (an older one refuses a file of a newer schema).
        {
            std::vector<std::string> args { bin, "--db", m_db, "--create-admin", "boss00", "secret123" };
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            int status = 0;
            if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ) != 0
                || waitpid(pid, &status, 0) < 0 || status != 0)
                throw std::runtime_error("cannot make the database with " + bin);
        }
        {
            qvs::Database db(m_db);
            std::int64_t id = 0;
            qvs::CreateAdministrator(db, "boss01", "secret123", qvs::PasswordCost::Minimal, &id);
            // Signed in by the flood: its hash costs what a real account's does.
            qvs::CreateAdministrator(db, "flood01", "secret123", qvs::PasswordCost::Interactive, &id);
            for (int i = 0; i < kStaff; ++i)
                qvs::CreateAdministrator(
                    db, "staff" + std::to_string(100 + i), "secret456", qvs::PasswordCost::Interactive, &id);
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

struct SignIn
{
    int ret = 0;
    double ms = 0;
};

// Answers the floods got, by kind.
struct FloodCounts
{
    std::atomic<long> ok { 0 }, wrong { 0 }, tooOften { 0 }, busy { 0 }, other { 0 };
    // The signed-in user's own sign-ins beside the flood.
    std::mutex userMutex;
    std::vector<SignIn> user;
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

// A keep-alive connection from the local address `from`.
std::unique_ptr<httplib::Client> ClientFrom(const std::string& url, const std::string& from)
{
    auto c = std::make_unique<httplib::Client>(url);
    c->set_interface(from);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120, 0);
    return c;
}

// A flood connection. Its thread runs at the lowest priority: the flood stands in for machines elsewhere,
// and the processors it needs for itself would otherwise be taken from the server it floods.
std::unique_ptr<httplib::Client> FloodClient(const std::string& url, const std::string& from)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    return ClientFrom(url, from);
}

enum class Flood { None, WrongPasswords, WrongPasswordsPaced, RightPassword, Crowd30, Crowd100 };

// A sign-in on `cli`: its answer's "ret" (0 without one) and how long it took.
SignIn SignInFrom(httplib::Client& cli, const std::string& user, const std::string& password)
{
    const auto t0 = Clock::now();
    auto res = cli.Post("/", loadkit::Signed({ "s=Xkuser.login", "ver=7", "u=" + user, "p=" + password, "t=1" }),
        "application/x-www-form-urlencoded");
    SignIn out;
    out.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    qv::Json j;
    if (res && qv::ParseJson(res->body, j) && j.is_object())
        out.ret = std::atoi(qv::JsonStr(j, "ret").c_str());
    return out;
}

// The p99 of a trivial request (an empty body, answered at once) on `samples` fresh requests: the machine's
// own noise at this moment, to read the other figures against.
double TrivialP99(const std::string& url, int samples = 200)
{
    httplib::Client cli(url);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        const auto t0 = Clock::now();
        cli.Post("/", "", "application/x-www-form-urlencoded");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return loadkit::Percentile(ms, 0.99);
}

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
    } else if (flood == Flood::Crowd30 || flood == Flood::Crowd100) {
        const int addresses = flood == Flood::Crowd30 ? 30 : 100;
        for (int c = 0; c < addresses; ++c)
            flooders.emplace_back([&, c] {
                // Addresses of their own in each crowd: those of the one before are locked.
                const std::string from
                    = std::string(flood == Flood::Crowd30 ? "127.0.9." : "127.0.10.") + std::to_string(c + 1);
                auto cli = FloodClient(server.url(), from);
                for (long i = 0; !stop; ++i)
                    fc.count(cli->Post("/",
                        loadkit::Signed({ "s=Xkuser.login", "ver=7",
                            "u=nouser" + std::to_string(c) + "y" + std::to_string(i), "p=wrong-password", "t=1" }),
                        "application/x-www-form-urlencoded"));
            });
        // The user signs in again ten times meanwhile, from where it signed in before.
        flooders.emplace_back([&] {
            auto cli = ClientFrom(server.url(), "127.0.0.1");
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            for (int i = 0; i < 10 && !stop; ++i) {
                const SignIn in = SignInFrom(*cli, "boss01", "secret123");
                std::lock_guard<std::mutex> lock(fc.userMutex);
                fc.user.push_back(in);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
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

void RunFloods(const std::string& label, const std::string& bin, double seconds)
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
        { "right password", Flood::RightPassword }, { "wrong, paced", Flood::WrongPasswordsPaced },
        { "crowd 30", Flood::Crowd30 }, { "crowd 100", Flood::Crowd100 } };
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
        if (!fc.user.empty()) {
            int in = 0, fast = 0;
            double slowest = 0;
            for (const SignIn& u : fc.user) {
                in += u.ret == 200;
                fast += u.ret == 200 && u.ms <= 2000;
                slowest = std::max(slowest, u.ms);
            }
            std::printf("    the user's sign-ins: %d of %zu in, %d within 2 s, slowest %.0f ms\n", in, fc.user.size(),
                fast, slowest);
        }
        if (l.failures)
            std::printf("    %ld of the user's requests failed, the first: %s\n", l.failures, l.firstFailure.c_str());
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
}

// Signs in every account of `users` at one instant, from `from(i)`.
void StaffAtOnce(const ServerProcess& server, const char* what, const std::function<std::string(int)>& from)
{
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < kStaff; ++i)
        clients.push_back(ClientFrom(server.url(), from(i)));
    for (auto& c : clients) // connected before the instant
        c->Get("/nothing-here");
    const double trivial = TrivialP99(server.url());
    std::vector<SignIn> got(kStaff);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kStaff; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kStaff)
                std::this_thread::yield();
            got[static_cast<size_t>(i)]
                = SignInFrom(*clients[static_cast<size_t>(i)], "staff" + std::to_string(100 + i), "secret456");
        });
    for (auto& t : threads)
        t.join();
    int in = 0, busy = 0, inTime = 0;
    std::vector<double> ms;
    for (const SignIn& g : got) {
        in += g.ret == 200;
        busy += g.ret == 503;
        inTime += g.ret == 200 && g.ms <= 5000;
        ms.push_back(g.ms);
    }
    std::printf(
        "| %-16s | %2d/%d in | %2d within 5 s | %2d busy | p50 %6.0f ms | max %6.0f ms | trivial p99 %5.1f ms |\n",
        what, in, kStaff, inTime, busy, loadkit::Percentile(ms, 0.5), *std::max_element(ms.begin(), ms.end()), trivial);
}

void RunStaff(const std::string& label, const std::string& bin)
{
    ServerProcess server(bin);
    std::printf("\n%s staff: %s   (load average before: %s)\n", label.c_str(), bin.c_str(), LoadAverage().c_str());
    StaffAtOnce(server, "one address", [](int) { return std::string("127.0.7.1"); });
    StaffAtOnce(server, "50 addresses", [](int i) { return "127.0.8." + std::to_string(i + 1); });
    std::fflush(stdout);
}

void RunShop(const std::string& label, const std::string& bin)
{
    ServerProcess server(bin);
    std::printf("\n%s shop: %s   (load average before: %s)\n", label.c_str(), bin.c_str(), LoadAverage().c_str());
    auto shop = ClientFrom(server.url(), "127.0.12.1");
    const int clerks = 25, mistyping = 20;
    int yesterday = 0, wrong = 0, today = 0;
    for (int i = 0; i < clerks; ++i)
        yesterday += SignInFrom(*shop, "staff" + std::to_string(100 + i), "secret456").ret == 200;
    for (int i = 0; i < mistyping; ++i)
        wrong += SignInFrom(*shop, "staff" + std::to_string(100 + i), "mistyped").ret == 401;
    for (int i = 0; i < clerks; ++i) {
        const SignIn in = SignInFrom(*shop, "staff" + std::to_string(100 + i), "secret456");
        today += in.ret == 200;
    }
    auto sprayer = ClientFrom(server.url(), "127.0.12.2");
    int answered = 0, locked = 0;
    for (int i = 0; i < 100; ++i) {
        const int ret = SignInFrom(*sprayer, "sprayed" + std::to_string(i), "guess123").ret;
        answered += ret == 401;
        locked += ret == 429;
    }
    std::printf("| %d clerks signed in there before: %d | mistyped once: %d | then signed in: %d/%d | "
                "100 names sprayed: %d answered, %d refused (429) |\n",
        clerks, yesterday, wrong, today, clerks, answered, locked);
    std::fflush(stdout);
}

// QR sign-in of a shop's computers beside a flood of codes, on one server; the result as a line.
std::string QrShop(const std::string& bin)
{
    ServerProcess server(bin);
    std::atomic<bool> stop { false };
    std::atomic<long> floodCodes { 0 };
    auto pcqrBody = [] { return loadkit::Signed({ "s=Wxlogin.pcqr", "t=1" }); };
    // 2 600 addresses ask for codes over and over, about 300 a second in all, a new connection each time.
    std::vector<std::thread> flood;
    for (int t = 0; t < 13; ++t)
        flood.emplace_back([&, t] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
            auto next = Clock::now();
            for (int i = 0; !stop; ++i) {
                const int n = t * 200 + i % 200;
                httplib::Client c(server.url());
                c.set_interface("127.20." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1));
                if (c.Post("/", pcqrBody(), "application/x-www-form-urlencoded"))
                    ++floodCodes;
                next += std::chrono::microseconds(13 * 1'000'000 / 300);
                std::this_thread::sleep_until(next);
            }
        });
    // Until the store is full: 2 600 × 8 ids.
    while (floodCodes < 21'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

    struct Computer
    {
        std::string xid;
        double confirmAt = 0; // seconds after the start
        int confirmStatus = 0;
        bool signedIn = false;
    };
    auto shop = ClientFrom(server.url(), "127.0.4.1");
    auto phone = ClientFrom(server.url(), "127.0.4.2");
    auto newcomer = ClientFrom(server.url(), "127.0.4.3");
    auto pcqr = [&](httplib::Client& cli) {
        auto res = cli.Post("/", pcqrBody(), "application/x-www-form-urlencoded");
        qv::Json j;
        return res && qv::ParseJson(res->body, j) && j.is_object() ? qv::JsonStr(j["data"], "xid") : std::string();
    };
    auto poll = [&](httplib::Client& cli, const std::string& xid) {
        auto res = cli.Post("/", loadkit::Signed({ "s=Wxlogin.loginok", "ver=7", "xid=" + xid, "t=1" }),
            "application/x-www-form-urlencoded");
        qv::Json j;
        return res && qv::ParseJson(res->body, j) && j.is_object() && qv::JsonStr(j["data"], "islogin") == "true";
    };
    auto confirm = [&](const std::string& xid) {
        auto res = phone->Post("/wx/confirm", qv::BuildFormBody({ "xid=" + xid, "u=boss01", "p=secret123" }),
            "application/x-www-form-urlencoded");
        return res ? res->status : 0;
    };
    std::vector<Computer> computers(30);
    std::mt19937 random(35);
    for (Computer& c : computers) {
        c.xid = pcqr(*shop);
        c.confirmAt = 1 + static_cast<double>(random() % 2970) / 10.0;
    }
    Computer late;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (int tick = 1; tick <= 61; ++tick) {
        while (seconds() < tick * 5.0) {
            for (Computer& c : computers)
                if (c.confirmStatus == 0 && c.confirmAt <= seconds())
                    c.confirmStatus = confirm(c.xid);
            if (late.confirmStatus == 0 && !late.xid.empty() && late.confirmAt <= seconds())
                late.confirmStatus = confirm(late.xid);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int i = 0; i < 3; ++i)
            pcqr(*shop); // a panel opened and closed again
        if (tick == 30) {
            late.xid = pcqr(*newcomer);
            late.confirmAt = seconds() + 10;
        }
        for (Computer& c : computers)
            if (!c.signedIn)
                c.signedIn = poll(*shop, c.xid);
        if (!late.xid.empty() && !late.signedIn)
            late.signedIn = poll(*newcomer, late.xid);
    }
    stop = true;
    for (auto& t : flood)
        t.join();
    int in = 0, confirmedOk = 0;
    for (const Computer& c : computers) {
        in += c.signedIn;
        confirmedOk += c.confirmStatus == 200;
    }
    char line[256];
    std::snprintf(line, sizeof line,
        "| %2d/30 signed in | %2d/30 confirmed (the rest: code gone) | new computer: %s | flood: %ld codes |", in,
        confirmedOk, late.signedIn ? "signed in" : "not signed in", floodCodes.load());
    return line;
}

void RunQr(const std::string& baseBin, const std::string& newBin)
{
    std::printf("\nqr: 30 computers of one address over 5 minutes beside 2 600 addresses asking for codes "
                "(load average before: %s)\n",
        LoadAverage().c_str());
    std::fflush(stdout);
    std::string baseLine, newLine;
    std::thread base;
    if (!baseBin.empty())
        base = std::thread([&] { baseLine = QrShop(baseBin); });
    newLine = QrShop(newBin);
    if (base.joinable())
        base.join();
    if (!baseBin.empty())
        std::printf("base %s\n", baseLine.c_str());
    std::printf("new  %s\n", newLine.c_str());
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
        std::fprintf(stderr,
            "usage: bench_signin_server --new BIN [--base BIN] [--seconds 15] [--scenario floods|staff|shop|qr|all]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    qvs::InitCrypto();
    std::printf("%u hardware threads, %.0f s per flood; the user saves a 1-line bill and reads a page in turn\n",
        std::thread::hardware_concurrency(), seconds);
    const std::string scenario = args.text("--scenario", "all");
    auto wanted = [&](const char* name) { return scenario == "all" || scenario == name; };
    try {
        for (const auto& [label, bin] :
            { std::pair<std::string, std::string> { "base", baseBin }, { "new", newBin } }) {
            if (bin.empty())
                continue;
            if (wanted("staff"))
                RunStaff(label, bin);
            if (wanted("shop"))
                RunShop(label, bin);
            if (wanted("floods"))
                RunFloods(label, bin, seconds);
        }
        if (wanted("qr"))
            RunQr(baseBin, newBin);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
