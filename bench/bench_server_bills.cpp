// Loopback load on the bill actions against a generated ledger: requests per second and latency percentiles
// with N keep-alive connections, each scenario bounded in time, as ratios against a signed-in no-op action
// measured in the same run.
// Usage: bench_server_bills [--seconds S] [--connections N] [--goods N] [--bills N] [--lines N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/billtypes.h"
#include "core/json.h"
#include "core/numfmt.h"
#include "core/sign.h"
#include "server/db/billstore.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/users.h"
#include "server/http/apiserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::Json;

struct LedgerSize
{
    int goods = 100000;
    int bills = 50000;
    int companies = 2000;
    double maxSeconds = 120; // the generator stops early rather than run on
};

struct Generated
{
    int goods = 0, companies = 0, bills = 0;
    long lines = 0;
    double seconds = 0;
};

Json GoodsLine(std::int64_t id, int n, double qty, double price)
{
    return Json { { "goods_id", static_cast<double>(id) }, { "code", "G" + std::to_string(100000 + n) },
        { "name", "商品" + std::to_string(n) }, { "spec", "规格" + std::to_string(n % 50) },
        { "unit", n % 3 == 0 ? "箱" : "个" }, { "price", price }, { "qty", qty },
        { "amount", qv::RoundDec(2, qty * price) }, { "remark", "" }, { "ext1", "" }, { "ext2", "" }, { "ext3", "" },
        { "ext4", "" }, { "ext5", "" } };
}

// Goods, companies and bills of 1..9 lines (5 on average) over two years, written straight into the tables in
// one transaction, the way the save action stores them.
Generated GenerateLedger(qvs::Database& db, std::int64_t ledgerId, std::int64_t makerId, const LedgerSize& size)
{
    Generated g;
    auto t0 = Clock::now();
    auto late = [&] { return std::chrono::duration<double>(Clock::now() - t0).count() > size.maxSeconds; };
    std::mt19937 rng(42);
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    const std::int64_t now = qvs::NowSeconds();
    std::vector<std::int64_t> goodsIds;
    goodsIds.reserve(static_cast<size_t>(size.goods));
    for (int i = 0; i < size.goods && !(i % 1000 == 0 && late()); ++i) {
        qvs::NewGoods ng;
        ng.code = "G" + std::to_string(100000 + i);
        ng.name = "商品" + std::to_string(i);
        ng.spec = "规格" + std::to_string(i % 50);
        ng.unit = i % 3 == 0 ? "箱" : "个";
        ng.costPrice = 1 + static_cast<double>(rng() % 10000) / 100;
        ng.salePrice = ng.costPrice * 1.3;
        goodsIds.push_back(qvs::InsertGoods(*w, ledgerId, ng, now));
    }
    g.goods = static_cast<int>(goodsIds.size());
    for (int i = 0; i < size.companies; ++i) {
        qvs::NewCompany c;
        c.name = "往来单位" + std::to_string(i);
        c.contact = "联系人" + std::to_string(i);
        c.phone = "138" + std::to_string(10000000 + i);
        qvs::InsertCompany(*w, ledgerId, c, now);
        ++g.companies;
    }
    std::map<std::string, int> seqOfDay;
    const std::time_t firstDay = std::time(nullptr) - 730L * 86400;
    for (int b = 0; b < size.bills && !goodsIds.empty() && !(b % 500 == 0 && late()); ++b) {
        const qv::BillTypeInfo& type = qv::BillTypes()[static_cast<size_t>(b % 4)];
        std::time_t day = firstDay + static_cast<std::time_t>(rng() % 730) * 86400;
        std::tm tm {};
        localtime_r(&day, &tm);
        char date[16], digits[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
        std::strftime(digits, sizeof digits, "%Y%m%d", &tm);
        std::string stem = std::string(type.numberPrefix) + digits;
        char seq[16];
        std::snprintf(seq, sizeof seq, "%04d", ++seqOfDay[stem]);

        std::vector<qvs::BillLine> lines(1 + rng() % 9);
        double qty = 0, total = 0;
        for (qvs::BillLine& l : lines) {
            int n = static_cast<int>(rng() % goodsIds.size());
            double q = 1 + rng() % 20;
            double p = 1 + static_cast<double>(rng() % 10000) / 100;
            l.data = GoodsLine(goodsIds[static_cast<size_t>(n)], n, q, p);
            l.goodsId = goodsIds[static_cast<size_t>(n)];
            l.code = qv::JsonStr(l.data, "code");
            l.name = qv::JsonStr(l.data, "name");
            l.spec = qv::JsonStr(l.data, "spec");
            l.unit = qv::JsonStr(l.data, "unit");
            l.qty = q;
            l.price = p;
            l.amount = qv::RoundDec(2, q * p);
            qty += q;
            total += l.amount;
        }
        qvs::BillHeader h;
        h.uid = qvs::NewBillUid();
        h.type = type.key;
        h.billNo = stem + seq;
        h.billDate = date;
        h.companyName = "往来单位" + std::to_string(rng() % static_cast<unsigned>(std::max(1, size.companies)));
        h.remark = "生成的单据";
        h.qty = qty;
        h.total = qv::RoundDec(2, total);
        h.makerId = makerId;
        h.makerName = "bench";
        h.createdAt = h.updatedAt = now;
        h.updatedBy = makerId;
        qvs::InsertBill(*w, ledgerId, h);
        qvs::ReplaceBillLines(*w, ledgerId, h.id, lines);
        ++g.bills;
        g.lines += static_cast<long>(lines.size());
    }
    tx.commit();
    w->exec("ANALYZE");
    g.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return g;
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

// `connections` clients post back to back until the time is up; body(c, i) is the i-th body of client c.
Figures Load(const std::string& name, const std::string& url, int connections, double seconds,
    const std::function<std::string(int, long)>& body)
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
                std::string b = body(c, i);
                auto t0 = Clock::now();
                auto res = cli.Post("/", b, "application/x-www-form-urlencoded; charset=UTF-8");
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!res || res->status != 200 || res->body.compare(0, 11, "{\"ret\":200,") != 0) {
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
    auto t0 = Clock::now();
    end = t0 + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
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
    f.p99Ms = Percentile(all, 0.99);
    f.p50Ms = Percentile(all, 0.50);
    return f;
}

void Print(const Figures& f, double baseRps)
{
    std::printf("| %-40s | %8.0f | %8.4f | %7.2f ms | %7.2f ms | %ld (%ld failed)\n", f.name.c_str(), f.rps,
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

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    int connections = 8;
    int lineCount = 200;
    LedgerSize size;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--connections")
            connections = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--goods")
            size.goods = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--bills")
            size.bills = std::max(0, std::atoi(argv[i + 1]));
        else if (a == "--lines")
            lineCount = std::clamp(std::atoi(argv[i + 1]), 1, 1000);
    }
    std::string dir = (fs::temp_directory_path() / "qvbench-bills-XXXXXX").string();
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
        Generated gen = GenerateLedger(server.database(), ledgerId, adminId, size);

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
        auto tail = [&](std::vector<std::string> lines) {
            lines.push_back("token=" + token);
            lines.push_back("t=1");
            lines.push_back("r=1");
            return lines;
        };

        // The bill every save sends: lines of known goods, as the editor builds them.
        std::mt19937 rng(7);
        Json items = Json::array();
        for (int i = 0; i < lineCount; ++i) {
            int n = static_cast<int>(rng() % static_cast<unsigned>(gen.goods));
            // Generated goods ids run from 1 in code order.
            items.push_back(GoodsLine(n + 1, n, 1 + rng() % 20, 1 + static_cast<double>(rng() % 10000) / 100));
        }
        const std::string itemsText = qv::DumpJson(items);
        auto saveLines = [&](const std::string& uid, const std::string& billNo) {
            return tail({ "s=Xbill.save", "bill_uid=" + uid, "type=out", "bill_no=" + billNo, "bill_date=2024-03-05",
                "company_name=往来单位1", "receiver=张三", "tel=13800000000", "address=上海市", "salesman=李四",
                "remark=压测", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=", "items=" + itemsText });
        };
        // One bill per connection to edit and to read.
        std::vector<std::string> uids;
        for (int c = 0; c < connections; ++c) {
            Json r;
            qv::ParseJson(Call(url, saveLines("", "EDIT-" + std::to_string(c))), r);
            uids.push_back(qv::JsonStr(r["data"], "bill_uid"));
            if (uids.back().empty()) {
                std::fprintf(stderr, "first save failed: %s\n", qv::DumpJson(r).c_str());
                return 1;
            }
        }
        const std::string pingBody = Signed(tail({ "s=Bench.ping" }));
        std::vector<std::string> editBodies, detailBodies;
        for (int c = 0; c < connections; ++c) {
            editBodies.push_back(Signed(saveLines(uids[static_cast<size_t>(c)], "EDIT-" + std::to_string(c))));
            detailBodies.push_back(Signed(tail({ "s=Xbill.detail", "bill_uid=" + uids[static_cast<size_t>(c)] })));
        }
        const std::string pickBody = Signed(tail({ "s=Xgoods.pick", "keyword=商品1234", "limit=50" }));

        std::printf("ledger: %d goods, %d companies, %d bills with %ld lines, generated in %.1f s\n", gen.goods,
            gen.companies, gen.bills, gen.lines, gen.seconds);
        std::printf("%d keep-alive connections, %.1f s per scenario, %d-line bill (%zu bytes of items), %u hardware "
                    "threads\n\n",
            connections, seconds, lineCount, itemsText.size(), std::thread::hardware_concurrency());
        std::printf("| %-40s | %8s | %8s | %10s | %10s | requests\n", "scenario", "req/s", "vs base", "p50", "p99");

        Figures base
            = Load("baseline: signed-in no-op action", url, connections, seconds, [&](int, long) { return pingBody; });
        // The editor sends the number Xbill.newNo gave it; each request here a fresh one.
        Figures saveNew = Load("save: new bill", url, connections, seconds,
            [&](int c, long i) { return Signed(saveLines("", "N" + std::to_string(c) + "-" + std::to_string(i))); });
        Figures saveEdit = Load("save: edit of a stored bill", url, connections, seconds,
            [&](int c, long) { return editBodies[static_cast<size_t>(c)]; });
        Figures detail = Load(
            "detail", url, connections, seconds, [&](int c, long) { return detailBodies[static_cast<size_t>(c)]; });
        Figures pick
            = Load("goods pick: keyword, limit 50", url, connections, seconds, [&](int, long) { return pickBody; });
        Print(base, base.rps);
        Print(saveNew, base.rps);
        Print(saveEdit, base.rps);
        Print(detail, base.rps);
        Print(pick, base.rps);
        for (const Figures* f : { &base, &saveNew, &saveEdit, &detail, &pick })
            if (f->failures)
                code = 1;
        server.stop();
    }
    fs::remove_all(dir);
    return code;
}
