// Loopback load on the bill actions against a generated ledger: requests per second and latency percentiles
// with N keep-alive connections, each scenario bounded in time, as ratios against a signed-in no-op action
// measured in the same run.
// Usage: bench_server_bills [--seconds S] [--connections N] [--goods N] [--bills N] [--lines N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/billtypes.h"
#include "core/json.h"
#include "core/numfmt.h"
#include "loadkit.h"
#include "server/db/billstore.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

using namespace loadkit;
using qv::Json;

namespace {

// Target sizes for the generated ledger. The bill count may be zero, while main keeps the goods
// count at one or more.
struct LedgerSize
{
    int goods = 100000;
    int bills = 50000;
    int companies = 2000;
    // The deadline is checked only every 1000 goods and every 500 bills, and never during the
    // company loop, so a run can go somewhat past it.
    double maxSeconds = 120; // the generator stops early rather than run on
};

// What the generator actually wrote. This can be less than the LedgerSize asked for when the
// deadline stopped it early.
struct Generated
{
    int goods = 0, companies = 0, bills = 0;
    long lines = 0;
    double seconds = 0;
};

// Builds the JSON of one bill line. The code, name, spec and unit come from n by the same formulas
// used for the generated goods, so the line for index n matches the goods stored at that index.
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
    // A fixed seed gives the same picks of goods, quantities and prices on every run. The dates
    // still move with the current time.
    std::mt19937 rng(42);
    qvs::Database::Writer w = db.write();
    qvs::Tx tx(*w);
    const std::int64_t now = qvs::NowSeconds();
    std::vector<std::int64_t> goodsIds;
    goodsIds.reserve(static_cast<size_t>(size.goods));
    // The check also runs at i == 0, when almost no time has passed, so at least one goods row is
    // written unless size.goods is zero.
    for (int i = 0; i < size.goods && !(i % 1000 == 0 && late()); ++i) {
        qvs::NewGoods ng;
        ng.code = "G" + std::to_string(100000 + i);
        ng.name = "商品" + std::to_string(i);
        ng.spec = "规格" + std::to_string(i % 50);
        ng.unit = i % 3 == 0 ? "箱" : "个";
        // The cost price runs from 1.00 to 100.99, and the sale price is 30% above it.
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
    // Counts bills for each prefix-plus-date stem, so bill numbers are unique within each type and
    // day.
    std::map<std::string, int> seqOfDay;
    // Bill dates are spread over the 730 days before now.
    const std::time_t firstDay = std::time(nullptr) - 730L * 86400;
    // Bills stop when there are no goods, since each line needs a goods id to index into.
    for (int b = 0; b < size.bills && !goodsIds.empty() && !(b % 500 == 0 && late()); ++b) {
        // Bill types rotate through the first four entries of BillTypes.
        const qv::BillTypeInfo& type = qv::BillTypes()[static_cast<size_t>(b % 4)];
        const std::time_t day = firstDay + static_cast<std::time_t>(rng() % 730) * 86400;
        const std::string stem = type.numberPrefix + Day(day, "%Y%m%d");
        char seq[16];
        // The counter is zero-padded to four digits. For example, the third bill of a stem gets
        // "0003", which is appended to the stem to form the bill number.
        std::snprintf(seq, sizeof seq, "%04d", ++seqOfDay[stem]);

        // Each bill has from 1 to 9 lines.
        std::vector<qvs::BillLine> lines(1 + rng() % 9);
        double qty = 0, total = 0;
        for (qvs::BillLine& l : lines) {
            int n = static_cast<int>(rng() % goodsIds.size());
            double q = 1 + rng() % 20;
            double p = 1 + static_cast<double>(rng() % 10000) / 100;
            l.data = GoodsLine(goodsIds[static_cast<size_t>(n)], n, q, p);
            l.goodsId = goodsIds[static_cast<size_t>(n)];
            // The line columns are read back from the JSON, so they always agree with the stored
            // data.
            l.code = qv::JsonStr(l.data, "code");
            l.name = qv::JsonStr(l.data, "name");
            l.spec = qv::JsonStr(l.data, "spec");
            l.unit = qv::JsonStr(l.data, "unit");
            l.qty = q;
            l.price = p;
            // Each amount is rounded to 2 places before it is summed, and the sum is rounded again
            // for the header.
            l.amount = qv::RoundDec(2, q * p);
            qty += q;
            total += l.amount;
        }
        qvs::BillHeader h;
        h.uid = qvs::NewBillUid();
        h.type = type.key;
        h.billNo = stem + seq;
        h.billDate = Day(day);
        // std::max keeps the modulus at one or more when the company count is zero.
        h.companyName = "往来单位" + std::to_string(rng() % static_cast<unsigned>(std::max(1, size.companies)));
        h.remark = "生成的单据";
        h.qty = qty;
        h.total = qv::RoundDec(2, total);
        h.makerId = makerId;
        h.makerName = "bench";
        h.createdAt = h.updatedAt = now;
        h.updatedBy = makerId;
        qvs::InsertBill(*w, ledgerId, h);
        // Lines are stored under h.id after the header row is inserted.
        qvs::ReplaceBillLines(*w, ledgerId, h.id, lines);
        ++g.bills;
        g.lines += static_cast<long>(lines.size());
    }
    // The whole ledger is committed as a single transaction.
    tx.commit();
    g.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return g;
}

} // namespace

int main(int argc, char** argv)
{
    const Args args(argc, argv);
    const double seconds = args.number("--seconds", 5);
    const int connections = std::max(1, args.integer("--connections", 8));
    // The line count is kept between 1 and 1000, so the default of 200 is used unless a value in
    // that range is given.
    const int lineCount = std::clamp(args.integer("--lines", 200), 1, 1000);
    LedgerSize size;
    size.goods = std::max(1, args.integer("--goods", size.goods));
    size.bills = std::max(0, args.integer("--bills", size.bills));

    BenchServer bench("bills", connections);
    std::int64_t adminId = 0;
    const std::int64_t ledgerId = bench.createAdmin("benchboss", "secret123", qvs::PasswordCost::Minimal, &adminId);
    // The ledger is written straight into the database before the server starts listening.
    Generated gen = GenerateLedger(bench.database(), ledgerId, adminId, size);
    if (!bench.start())
        return 1;
    const std::string& url = bench.url();
    const std::string token = bench.login("benchboss", "secret123");
    if (token.empty())
        return 1;

    // The bill every save sends: lines of known goods, as the editor builds them.
    std::mt19937 rng(7);
    Json items = Json::array();
    for (int i = 0; i < lineCount; ++i) {
        // Indexes are drawn from the goods actually generated, not the number requested.
        int n = static_cast<int>(rng() % static_cast<unsigned>(gen.goods));
        // Generated goods ids run from 1 in code order.
        items.push_back(GoodsLine(n + 1, n, 1 + rng() % 20, 1 + static_cast<double>(rng() % 10000) / 100));
    }
    // The items are serialised once and reused in every save body.
    const std::string itemsText = qv::DumpJson(items);
    // An empty uid saves a new bill, while a stored uid edits that bill.
    auto saveLines = [&](const std::string& uid, const std::string& billNo) {
        return WithToken(
            { "s=Xbill.save", "bill_uid=" + uid, "type=out", "bill_no=" + billNo, "bill_date=2024-03-05",
                "company_name=往来单位1", "receiver=张三", "tel=13800000000", "address=上海市", "salesman=李四",
                "remark=压测", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=", "items=" + itemsText },
            token);
    };
    // One bill per connection to edit and to read.
    std::vector<std::string> uids;
    for (int c = 0; c < connections; ++c) {
        Json r;
        // Makes one bill per connection, numbered EDIT-0, EDIT-1 and so on. Its uid is taken from
        // the reply's data.bill_uid.
        qv::ParseJson(Call(url, saveLines("", "EDIT-" + std::to_string(c))), r);
        uids.push_back(qv::JsonStr(r["data"], "bill_uid"));
        if (uids.back().empty()) {
            std::fprintf(stderr, "first save failed: %s\n", qv::DumpJson(r).c_str());
            return 1;
        }
    }
    // Bodies are signed once, outside the timed loops.
    const std::string pingBody = Signed(WithToken({ "s=Bench.ping" }, token));
    std::vector<std::string> editBodies, detailBodies;
    for (int c = 0; c < connections; ++c) {
        // Each edit body uses its connection's own uid and bill number, so every request rewrites
        // the same stored bill.
        editBodies.push_back(Signed(saveLines(uids[static_cast<size_t>(c)], "EDIT-" + std::to_string(c))));
        detailBodies.push_back(
            Signed(WithToken({ "s=Xbill.detail", "bill_uid=" + uids[static_cast<size_t>(c)] }, token)));
    }
    const std::string pickBody = Signed(WithToken({ "s=Xgoods.pick", "keyword=商品1234", "limit=50" }, token));

    // These counts may fall short of the flags when the generator hit its deadline.
    std::printf("ledger: %d goods, %d companies, %d bills with %ld lines, generated in %.1f s\n", gen.goods,
        gen.companies, gen.bills, gen.lines, gen.seconds);
    std::printf("%d keep-alive connections, %.1f s per scenario, %d-line bill (%zu bytes of items), %u hardware "
                "threads\n\n",
        connections, seconds, lineCount, itemsText.size(), std::thread::hardware_concurrency());
    PrintHeader();

    // The baseline is measured first, in the same run, and the other scenarios are reported as
    // ratios against it. A body can be a fixed string or a function of the connection c and the
    // request i.
    const std::vector<Figures> figures = {
        Load("baseline: signed-in no-op action", url, connections, seconds, pingBody),
        // The editor sends the number Xbill.newNo gave it; each request here a fresh one.
        Load("save: new bill", url, connections, seconds,
            [&](int c, long i) { return Signed(saveLines("", "N" + std::to_string(c) + "-" + std::to_string(i))); }),
        Load("save: edit of a stored bill", url, connections, seconds,
            [&](int c, long) { return editBodies[static_cast<size_t>(c)]; }),
        Load("detail", url, connections, seconds, [&](int c, long) { return detailBodies[static_cast<size_t>(c)]; }),
        Load("goods pick: keyword, limit 50", url, connections, seconds, pickBody),
    };
    // The exit status follows PrintAll's result.
    return PrintAll(figures) ? 0 : 1;
}
