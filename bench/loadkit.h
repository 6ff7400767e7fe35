#pragma once
// What the loopback load programs share: the real API server in this process on a fresh database in a
// temporary folder, signed request bodies, N keep-alive clients posting back to back for a bounded time, the
// latency percentiles and table rows they print, query plans, and the pieces of generated ledgers. Header-only: every
// bench_*.cpp is a program of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/billtypes.h"
#include "core/json.h"
#include "core/sign.h"
#include "server/db/db.h"
#include "server/db/users.h"
#include "server/http/apiserver.h"

namespace loadkit {

using Clock = std::chrono::steady_clock;

// The "--name value" pairs of the command line.
class Args
{
public:
    Args(int argc, char** argv)
    {
        for (int i = 1; i + 1 < argc; i += 2)
            m_values[argv[i]] = argv[i + 1];
    }
    double number(const std::string& name, double def) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? def : std::atof(it->second.c_str());
    }
    std::string text(const std::string& name, const std::string& def) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? def : it->second;
    }
    int integer(const std::string& name, int def) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? def : std::atoi(it->second.c_str());
    }

private:
    std::map<std::string, std::string> m_values;
};

// The form body of `lines` with "sign=" appended, as the client sends it.
// A loopback port free at the moment of asking, for a server process started next.
inline int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline std::string Signed(const std::vector<std::string>& lines)
{
    return qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
}

// `lines` followed by the lines every request after sign-in carries.
inline std::vector<std::string> WithToken(std::vector<std::string> lines, const std::string& token)
{
    lines.push_back("token=" + token);
    lines.push_back("t=1");
    lines.push_back("r=1");
    return lines;
}

// One signed request on a connection of its own; the reply text, "" when the transport failed.
inline std::string Call(const std::string& url, const std::vector<std::string>& lines)
{
    httplib::Client cli(url);
    cli.set_read_timeout(60, 0);
    auto res = cli.Post("/", Signed(lines), "application/x-www-form-urlencoded");
    return res ? res->body : std::string();
}

// Signs in at `url`; the token, "" (said on stderr) when refused.
inline std::string Login(const std::string& url, const std::string& user, const std::string& password)
{
    qv::Json j;
    qv::ParseJson(Call(url, { "s=Xkuser.login", "ver=7", "u=" + user, "p=" + password, "t=1" }), j);
    std::string token = j.is_object() ? qv::JsonStr(j["data"], "token") : std::string();
    if (token.empty())
        std::fprintf(stderr, "login failed\n");
    return token;
}

inline double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

struct Figures
{
    std::string name;
    double rps = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    long requests = 0, failures = 0;
    std::string firstFailure;
};

// body(c, i) is the i-th body client c sends.
using BodyFn = std::function<std::string(int connection, long i)>;
using ReplyCheck = std::function<bool(const std::string& reply)>;

inline bool IsOkReply(const std::string& reply)
{
    return reply.compare(0, 11, "{\"ret\":200,") == 0;
}

inline ReplyCheck Contains(std::string text)
{
    return [text = std::move(text)](const std::string& reply) { return reply.find(text) != std::string::npos; };
}

// `connections` clients post back to back for `seconds`, counted once every client is ready; a reply that is
// not HTTP `status` (200) or fails `check` counts as a failure.
inline Figures Load(const std::string& name, const std::string& url, int connections, double seconds,
    const BodyFn& body, const ReplyCheck& check = IsOkReply, int status = 200)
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
            for (long i = 0; Clock::now() < end; ++i) {
                const std::string b = body(c, i);
                auto t0 = Clock::now();
                auto res = cli.Post("/", b, "application/x-www-form-urlencoded; charset=UTF-8");
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!res || res->status != status || !check(res->body)) {
                    if (++failures == 1) {
                        std::lock_guard<std::mutex> lock(failMutex);
                        firstFailure = res ? res->body.substr(0, 200) : httplib::to_string(res.error());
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
    f.maxMs = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    f.p99Ms = Percentile(all, 0.99);
    f.p50Ms = Percentile(all, 0.50);
    return f;
}

// The same body in every request.
inline Figures Load(const std::string& name, const std::string& url, int connections, double seconds,
    const std::string& body, const ReplyCheck& check = IsOkReply)
{
    return Load(
        name, url, connections, seconds, [&body](int, long) { return body; }, check);
}

inline void PrintHeader()
{
    std::printf(
        "| %-44s | %8s | %8s | %10s | %10s | %10s | requests\n", "scenario", "req/s", "vs base", "p50", "p99", "max");
}

inline void PrintRow(const Figures& f, double baseRps)
{
    std::printf("| %-44s | %8.0f | %8.4f | %7.2f ms | %7.2f ms | %7.2f ms | %ld (%ld failed)\n", f.name.c_str(), f.rps,
        baseRps > 0 ? f.rps / baseRps : 1.0, f.p50Ms, f.p99Ms, f.maxMs, f.requests, f.failures);
    if (!f.firstFailure.empty())
        std::printf("    first failure: %s\n", f.firstFailure.c_str());
}

// Prints the figures as rows against the first, the baseline; false when any scenario had a failure.
inline bool PrintAll(const std::vector<Figures>& figures)
{
    bool clean = true;
    for (const Figures& f : figures) {
        PrintRow(f, figures.front().rps);
        clean = clean && f.failures == 0;
    }
    return clean;
}

// The real server on 127.0.0.1 (any free port) with a fresh database in a temporary folder, sized for
// `connections` keep-alive clients, with "Bench.ping", a signed-in action that does nothing (the path every
// action takes: parse, signature, session, envelope). Stopped and its folder removed when the object goes.
// `seed`: a database file (a ledger kept from an earlier run) copied in as the server's before it opens it.
class BenchServer
{
public:
    BenchServer(const std::string& tag, int connections, const std::string& seed = {})
    {
        m_dir = (std::filesystem::temp_directory_path() / ("qvbench-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(m_dir.data()))
            throw std::runtime_error("cannot make a folder for the database");
        qvs::ServerConfig config;
        config.port = 0;
        config.dbPath = m_dir + "/ledger.db";
        if (!seed.empty())
            std::filesystem::copy_file(seed, config.dbPath);
        config.threads = 32;
        (void)connections; // open connections hold no worker any more
        m_server = std::make_unique<qvs::ApiServer>(config);
        m_server->actions().add("Bench.ping", [](qvs::RequestContext& ctx) {
            return qvs::Ok(qv::Json { { "user", ctx.username }, { "ledger", ctx.ledgerId } });
        });
    }
    ~BenchServer()
    {
        m_server->stop();
        m_server.reset();
        std::filesystem::remove_all(m_dir);
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    qvs::ApiServer& server() { return *m_server; }
    qvs::Database& database() { return m_server->database(); }
    const std::string& url() const { return m_url; }

    // Starts listening; says why not on stderr.
    bool start()
    {
        std::string error;
        if (!m_server->start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        m_url = m_server->baseUrl();
        return true;
    }

    // A ledger administrator; its ledger's id.
    std::int64_t createAdmin(const std::string& user, const std::string& password,
        qvs::PasswordCost cost = qvs::PasswordCost::Minimal, std::int64_t* userId = nullptr)
    {
        std::int64_t id = 0;
        qvs::CreateAdministrator(database(), user, password, cost, &id);
        if (userId)
            *userId = id;
        qvs::Database::Reader r = database().read();
        return qvs::FindUserById(*r, id)->ledgerId;
    }

    // Signs in on the started server; the token, "" (said on stderr) when refused.
    std::string login(const std::string& user, const std::string& password) { return Login(m_url, user, password); }

private:
    std::string m_dir;
    std::string m_url;
    std::unique_ptr<qvs::ApiServer> m_server;
};

// A date of a generated ledger, by default as "yyyy-MM-dd".
inline std::string Day(std::time_t t, const char* format = "%Y-%m-%d")
{
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Runs fill(writer) in one transaction; the seconds it took. No ANALYZE: a file the server grew has no planner
// statistics, so a generated ledger has none either.
template <class Fill> double FillLedger(qvs::Database& db, Fill fill)
{
    const auto t0 = Clock::now();
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    fill(*w);
    tx.commit();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Generated ledgers trade with this many companies, "往来单位0" and on.
inline constexpr unsigned kGeneratedCompanies = 2000;
inline std::string GeneratedCompany(unsigned n)
{
    return "往来单位" + std::to_string(n % kGeneratedCompanies);
}

// `count` bill headers without lines (lists and sums read none) of the four types in turn, each of a random
// day of the last three years and a random generated company, written straight into the table through the
// caller's writer and transaction. remark(i), when given, is the i-th bill's remark.
inline void InsertBillHeaders(qvs::Db& writer, std::int64_t ledgerId, std::int64_t makerId, int count,
    std::mt19937& rng, const std::function<std::string(int)>& remark = nullptr)
{
    const std::time_t first = std::time(nullptr) - 1095L * 86400;
    qvs::Stmt st = writer.prepare(
        "INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, maker_id, "
        "maker_name, created_at, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'bench', 0, 0, ?)");
    for (int i = 0; i < count; ++i) {
        const qv::BillTypeInfo& type = qv::BillTypes()[static_cast<size_t>(i % 4)];
        char no[32];
        std::snprintf(no, sizeof no, "%s%08d", type.numberPrefix, i);
        char uid[40];
        std::snprintf(uid, sizeof uid, "%032d", i);
        const std::string date = Day(first + static_cast<std::time_t>(rng() % 1095) * 86400);
        const std::string company = GeneratedCompany(rng());
        const double qty = static_cast<double>(1 + rng() % 100);
        const double total = static_cast<double>(rng() % 1000000) / 100.0;
        st.bind(ledgerId, std::string(uid), std::string(type.key), std::string(no), date, company,
            remark ? remark(i) : std::string(), qty, total, makerId, makerId);
        st.run();
        st.reset();
    }
}

// Prints SQLite's plan of `sql`.
inline void PrintPlan(qvs::Database& db, const std::string& what, const std::string& sql)
{
    qvs::Database::Reader r = db.read();
    qvs::Stmt st = r->prepare("EXPLAIN QUERY PLAN " + sql);
    std::printf("plan of %s:\n", what.c_str());
    while (st.step())
        std::printf("    %s\n", st.text(3).c_str());
}

} // namespace loadkit
