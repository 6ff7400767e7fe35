// The list pages answered from totals kept with the rows (journal sums and groupings, reconciliation over a
// period, debts, stock groups) against the same answers summed from the rows, after random saves, edits and
// deletes of bills and journal entries and changes of the stock grouping, in two ledgers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/json.h"
#include "core/numfmt.h"
#include "server/actions/journalstats.h"
#include "server/db/aggregates.h"
#include "server/db/db.h"
#include "server/db/debtstore.h"
#include "server/db/journalstore.h"
#include "server/db/pagetotals.h"
#include "server/db/stockstore.h"
#include "support/testserver.h"
#include "test_server_bill_fixture.h"
#include "test_server_migrations.h"

namespace {

const char* const kCompanies[] = { "华东商贸", "华南贸易", "北方物流", "" };
// Entries may name anyone: texts the reply must escape too.
const char* const kParties[] = { "华东商贸", "华南贸易", "王\"五\\", "", "Tab\there" };
const char* const kTypes[] = { "in", "pr", "out", "sr" };
const char* const kCategories[] = { "采购支出", "采购退货", "销售收入", "销售退货", "房租" };
const char* const kPays[] = { "cash", "wx", "bank" };
const char* const kGroupings[]
    = { R"(["code","name","spec","unit"])", R"(["name"])", R"(["code","ext1"])", R"(["spec","unit"])" };

template <class T, size_t N> std::string Pick(const T (&arr)[N], std::mt19937& rnd)
{
    return arr[rnd() % N];
}

// Dates over half a year, so that every period below cuts through the rows.
std::string RandomDate(std::mt19937& rnd)
{
    return "2024-0" + std::to_string(1 + rnd() % 6) + "-" + std::to_string(10 + rnd() % 19);
}

struct Writer
{
    qvt::ApiClient& client;
    std::string token;
    std::vector<std::string> bills, entries;

    std::string takeOne(std::vector<std::string>& v, std::mt19937& rnd, bool remove)
    {
        if (v.empty())
            return {};
        const size_t i = rnd() % v.size();
        std::string s = v[i];
        if (remove) {
            v[i] = v.back();
            v.pop_back();
        }
        return s;
    }

    void step(std::mt19937& rnd)
    {
        const unsigned what = rnd() % 100;
        if (what < 45) {
            billsrv::BillForm f;
            if (what >= 30)
                f.uid = takeOne(bills, rnd, false);
            f.type = Pick(kTypes, rnd);
            f.date = RandomDate(rnd);
            f.company = Pick(kCompanies, rnd);
            if (f.company.empty())
                f.company = "西部百货"; // a bill names its company
            qv::Json items = qv::Json::array();
            for (int i = 0, n = 1 + int(rnd() % 4); i < n; ++i) {
                const int g = int(rnd() % 6);
                qv::Json l = billsrv::Line("G" + std::to_string(g), "商品" + std::to_string(g % 4),
                    (1 + rnd() % 9999) / 100.0, (rnd() % 10000) / 100.0);
                l["spec"] = g % 3 == 0 ? "大" : "";
                l["ext1"] = g % 2 == 0 ? "红" : "";
                items.push_back(std::move(l));
            }
            f.items = qv::DumpJson(items);
            auto r = client.call("Xbill.save", f.lines(), token);
            ASSERT_EQ(r.ret(), "200") << r.text;
            if (f.uid.empty())
                bills.push_back(qv::JsonStr(r.data(), "bill_uid"));
        } else if (what < 55) {
            const std::string uid = takeOne(bills, rnd, true);
            if (!uid.empty()) {
                ASSERT_EQ(client.call("Xbill.del", { "bill_uid=" + uid }, token).ret(), "200");
            }
        } else if (what < 85) {
            const std::string id = what >= 75 ? takeOne(entries, rnd, false) : "";
            auto r = client.call("Xjz.save",
                { "id=" + id, "biz_date=" + RandomDate(rnd), "io=" + std::to_string(1 + rnd() % 2),
                    "category=" + Pick(kCategories, rnd), "amount=" + std::to_string(1 + rnd() % 999) + ".25",
                    "pay_method=" + Pick(kPays, rnd), "company_name=" + Pick(kParties, rnd), "remark=" },
                token);
            ASSERT_EQ(r.ret(), "200") << r.text;
            if (id.empty())
                entries.push_back(std::to_string(r.data().value("id", 0)));
        } else if (what < 95) {
            const std::string id = takeOne(entries, rnd, true);
            if (!id.empty()) {
                ASSERT_EQ(client.call("Xjz.del", { "id=" + id }, token).ret(), "200");
            }
        } else {
            ASSERT_EQ(client.call("Xstock.groupSave", { "fields=" + Pick(kGroupings, rnd) }, token).ret(), "200");
        }
    }
};

struct Period
{
    const char* sdate;
    const char* edate;
};
// All dates, most of them (the totals less what lies outside), a short and an empty period, open ends.
const Period kPeriods[] = { { "", "" }, { "2000-01-01", "2099-12-31" }, { "2024-01-15", "2024-06-20" },
    { "2024-03-10", "2024-03-20" }, { "2024-05-01", "2024-03-01" }, { "2024-02-12", "" }, { "", "2024-04-11" } };

std::string Text(const qvs::JournalSums& s)
{
    return std::to_string(s.incomeFen) + "/" + std::to_string(s.expenseFen) + "/" + std::to_string(s.count);
}

std::string Text(const std::vector<qvs::JournalGroup>& groups)
{
    std::string t;
    for (const qvs::JournalGroup& g : groups)
        t += "[" + g.key + " " + Text(g.sums) + "]";
    return t;
}

std::string Text(std::vector<qvs::ReconcileCompany> rows)
{
    std::sort(rows.begin(), rows.end(),
        [](const qvs::ReconcileCompany& a, const qvs::ReconcileCompany& b) { return a.companyName < b.companyName; });
    std::string t;
    for (const qvs::ReconcileCompany& c : rows)
        t += "[" + c.companyName + " " + std::to_string(c.billCount) + " " + std::to_string(c.forwardFen) + " "
            + std::to_string(c.backFen) + "]";
    return t;
}

std::string Text(const qvs::CompanyDebt& d)
{
    return "[" + d.companyName + " " + std::to_string(d.billFen) + " " + std::to_string(d.settledFen) + " "
        + std::to_string(d.billCount) + " " + d.lastBillDate + "]";
}

std::string Text(const std::vector<qvs::StockGroup>& rows)
{
    std::string t;
    for (const qvs::StockGroup& g : rows) {
        t += "[";
        for (const std::string& v : g.values)
            t += v + "|";
        t += std::to_string(g.units) + "]";
    }
    return t;
}

// Groupings the dialog can save: its default, one key, keys out of its order, every key.
const std::vector<std::string> kStockKeys[] = { { "code", "name", "spec", "unit" }, { "name" }, { "code", "ext1" },
    { "spec", "unit" }, { "name", "code" }, { "ext1", "spec", "code" }, { "unit", "ext5" },
    { "code", "name", "spec", "unit", "ext1", "ext2", "ext3", "ext4", "ext5" } };

// The stock page without a keyword as a plain GROUP BY over the ledger's lines gives it: every group in the
// keys' order (bytewise), with its signed quantity.
std::vector<qvs::StockGroup> StockFromLines(qvs::Db& db, std::int64_t ledger, const std::vector<std::string>& keys)
{
    std::string cols;
    for (const std::string& k : keys)
        cols += (cols.empty() ? "l." : ", l.") + k;
    qvs::Stmt st = db.prepare("SELECT " + cols
        + ", SUM((CASE b.type WHEN 'in' THEN 1 WHEN 'sr' THEN 1 WHEN 'out' THEN -1 WHEN 'pr' THEN -1 ELSE 0 END) "
          "* CAST(ROUND(l.qty * 10000) AS INTEGER)) FROM bill_lines l JOIN bills b ON b.id = l.bill_id AND "
          "b.ledger_id = l.ledger_id WHERE l.ledger_id = ? GROUP BY "
        + cols + " ORDER BY " + cols);
    st.bind(ledger);
    std::vector<qvs::StockGroup> groups;
    while (st.step()) {
        qvs::StockGroup g;
        for (size_t c = 0; c < keys.size(); ++c)
            g.values.push_back(st.text(int(c)));
        g.units = st.i64(int(keys.size()));
        groups.push_back(std::move(g));
    }
    return groups;
}

// The stock page without a keyword under every grouping, page by page and past the end, against the lines.
void CompareStock(qvs::Db& db, std::int64_t ledger, const std::string& when)
{
    for (const std::vector<std::string>& keys : kStockKeys) {
        const std::vector<qvs::StockGroup> all = StockFromLines(db, ledger, keys);
        std::int64_t sum = 0;
        for (const qvs::StockGroup& g : all)
            sum += g.units;
        const std::int64_t n = std::int64_t(all.size());
        for (std::int64_t limit : { 1, 3, 1000 }) {
            for (std::int64_t offset = 0; offset <= n + limit; offset += limit) {
                const std::string at = when + " ledger " + std::to_string(ledger) + " keys " + keys.front() + "/"
                    + std::to_string(keys.size()) + " from " + std::to_string(offset) + " by " + std::to_string(limit);
                const qvs::StockPage page = qvs::PageStock(db, ledger, keys, "", offset, limit);
                EXPECT_EQ(page.total, n) << at;
                EXPECT_EQ(page.sumUnits, sum) << at;
                const auto from = all.begin() + std::min(offset, n);
                EXPECT_EQ(Text(page.rows), Text(std::vector<qvs::StockGroup>(from, from + std::min(limit, all.end() - from))))
                    << at;
            }
        }
    }
}

// The stock page as the client asks for it, under the ledger's chosen keys, against the lines.
void CompareStockReply(qvt::ApiClient& client, const std::string& token, qvs::Db& db, std::int64_t ledger,
    const std::string& when)
{
    const std::vector<std::string> keys = qvs::ReadStockGroup(db, ledger);
    std::string expected, got;
    std::int64_t sum = 0;
    const std::vector<qvs::StockGroup> all = StockFromLines(db, ledger, keys);
    for (const qvs::StockGroup& g : all) {
        expected += Text({ g });
        sum += g.units;
    }
    const auto r = client.call("Xstock.page", { "keyword=", "page=1", "perpage=1000" }, token);
    ASSERT_EQ(r.ret(), "200") << r.text;
    auto units = [](const qv::Json& qty) { return std::llround(std::stod(qv::JsonValueStr(qty)) * 10000); };
    for (const qv::Json& row : r.data()["items"]) {
        qvs::StockGroup g;
        for (const std::string& k : keys)
            g.values.push_back(qv::JsonStr(row, k));
        g.units = units(row["qty"]);
        got += Text({ g });
    }
    EXPECT_EQ(got, expected) << when;
    EXPECT_EQ(qv::JsonStr(r.data(), "total"), std::to_string(all.size())) << when;
    EXPECT_EQ(units(r.data()["sum"]["qty"]), sum) << when;
}

// Every kept answer of one ledger against the rows' answer.
void CompareLedger(qvs::Db& db, std::int64_t ledger, const std::string& when)
{
    for (const Period& p : kPeriods) {
        const std::string at = when + " ledger " + std::to_string(ledger) + " " + p.sdate + ".." + p.edate;
        for (int io = 0; io <= 2; ++io) {
            qvs::JournalFilter f;
            f.sdate = p.sdate;
            f.edate = p.edate;
            f.io = io;
            EXPECT_EQ(Text(qvs::SumJournal(db, ledger, f)), Text(qvs::SumJournalRows(db, ledger, f)))
                << at << " io " << io;
            const qvs::JournalGroupings kept = qvs::GroupJournalAll(db, ledger, f);
            EXPECT_EQ(Text(kept.byCompany), Text(qvs::GroupJournal(db, ledger, f, qvs::JournalGrouping::Company)))
                << at << " io " << io;
            EXPECT_EQ(Text(kept.byCategory), Text(qvs::GroupJournal(db, ledger, f, qvs::JournalGrouping::Category)))
                << at << " io " << io;
            EXPECT_EQ(Text(kept.byPayMethod), Text(qvs::GroupJournal(db, ledger, f, qvs::JournalGrouping::PayMethod)))
                << at << " io " << io;
        }
        for (qvs::DebtSide side : { qvs::DebtSide::Purchase, qvs::DebtSide::Sales }) {
            const qvs::PeriodFilter period { p.sdate, p.edate };
            std::vector<qvs::ReconcileCompany> rows = qvs::ReconcileSummaryRows(db, ledger, side, period, "");
            EXPECT_EQ(Text(qvs::ReconcileSummary(db, ledger, side, period, "")), Text(rows)) << at;
            // The page of a period that holds every bill, in the page's order, with its sums.
            std::sort(rows.begin(), rows.end(), [](const qvs::ReconcileCompany& a, const qvs::ReconcileCompany& b) {
                return a.netFen() != b.netFen() ? a.netFen() > b.netFen() : a.companyName < b.companyName;
            });
            std::int64_t forward = 0, back = 0;
            for (const qvs::ReconcileCompany& c : rows) {
                forward += c.forwardFen;
                back += c.backFen;
            }
            // Kept pages answer a period that leaves no bill of the side out.
            std::int64_t inPeriod = 0, inAll = 0;
            for (const qvs::ReconcileCompany& c : rows)
                inPeriod += c.billCount;
            for (const qvs::ReconcileCompany& c : qvs::ReconcileSummaryRows(db, ledger, side, {}, ""))
                inAll += c.billCount;
            const bool whole = inPeriod == inAll;
            for (auto [offset, limit] : { std::pair<std::int64_t, std::int64_t> { 0, 2 }, { 1, 100 } }) {
                qvs::ReconcilePage page;
                EXPECT_EQ(qvs::KeptReconcilePage(db, ledger, side, period, offset, limit, page), whole) << at;
                if (!whole)
                    continue;
                EXPECT_EQ(page.total, std::int64_t(rows.size())) << at;
                EXPECT_EQ(page.forwardFen, forward) << at;
                EXPECT_EQ(page.backFen, back) << at;
                const auto at0 = rows.begin() + std::min<std::int64_t>(offset, std::int64_t(rows.size()));
                const auto at1 = rows.begin() + std::min<std::int64_t>(offset + limit, std::int64_t(rows.size()));
                const std::vector<qvs::ReconcileCompany> slice(at0, at1);
                std::string expected, got;
                for (const qvs::ReconcileCompany& c : slice)
                    expected += c.companyName + "|";
                for (const qvs::ReconcileCompany& c : page.rows)
                    got += c.companyName + "|";
                EXPECT_EQ(got, expected) << at;
                EXPECT_EQ(Text(page.rows), Text(slice)) << at;
            }
        }
    }
    for (qvs::DebtSide side : { qvs::DebtSide::Purchase, qvs::DebtSide::Sales }) {
        std::vector<qvs::CompanyDebt> rows = qvs::CompanyDebts(db, ledger, side, "");
        std::sort(rows.begin(), rows.end(), [](const qvs::CompanyDebt& a, const qvs::CompanyDebt& b) {
            return a.debtFen() != b.debtFen() ? a.debtFen() > b.debtFen() : a.companyName < b.companyName;
        });
        for (bool onlyDebt : { false, true }) {
            std::vector<qvs::CompanyDebt> listed;
            std::int64_t bill = 0, settled = 0;
            for (const qvs::CompanyDebt& d : rows) {
                if (onlyDebt && d.debtFen() == 0)
                    continue;
                listed.push_back(d);
                bill += d.billFen;
                settled += d.settledFen;
            }
            for (auto [offset, limit] : { std::pair<std::int64_t, std::int64_t> { 0, 2 }, { 2, 2 }, { 0, 100 } }) {
                const qvs::DebtPage page = qvs::KeptDebtPage(db, ledger, side, onlyDebt, offset, limit);
                EXPECT_EQ(page.total, std::int64_t(listed.size())) << when;
                EXPECT_EQ(page.billFen, bill) << when;
                EXPECT_EQ(page.settledFen, settled) << when;
                std::string expected, got;
                for (size_t i = size_t(offset); i < listed.size() && i < size_t(offset + limit); ++i)
                    expected += Text(listed[i]);
                for (const qvs::CompanyDebt& d : page.rows)
                    got += Text(d);
                EXPECT_EQ(got, expected) << when << " only debt " << onlyDebt << " from " << offset;
            }
        }
    }
    CompareStock(db, ledger, when);
}

// The statistics reply as the entries' own sums and groupings give it, each group its key first.
std::string ExpectedStatReply(qvs::Db& db, std::int64_t ledger, const qvs::JournalFilter& f)
{
    auto sums = [](const qvs::JournalSums& s) {
        qv::Json j = qv::Json::object();
        j["income"] = qv::RoundDec(2, double(s.incomeFen) / 100.0);
        j["expense"] = qv::RoundDec(2, double(s.expenseFen) / 100.0);
        j["net"] = qv::RoundDec(2, double(s.incomeFen - s.expenseFen) / 100.0);
        j["count"] = s.count;
        return j;
    };
    auto groups = [&](qvs::JournalGrouping g, const char* keyName) {
        qv::Json arr = qv::Json::array();
        for (const qvs::JournalGroup& group : qvs::GroupJournal(db, ledger, f, g)) {
            qv::Json j = qv::Json::object();
            j[keyName] = group.key;
            const qv::Json members = sums(group.sums);
            for (auto it = members.begin(); it != members.end(); ++it)
                j[it.key()] = *it;
            arr.push_back(std::move(j));
        }
        return arr;
    };
    qv::Json data = qv::Json::object();
    data["summary"] = sums(qvs::SumJournalRows(db, ledger, f));
    data["companies"] = groups(qvs::JournalGrouping::Company, "company_name");
    data["cats"] = groups(qvs::JournalGrouping::Category, "category");
    data["pays"] = groups(qvs::JournalGrouping::PayMethod, "pay_method");
    return "{\"ret\":200,\"data\":" + qv::DumpJson(data) + ",\"msg\":\"\"}";
}

// A server with two ledgers, each with its writer.
struct TwoLedgers
{
    qvt::TestServer server;
    qvt::ApiClient client { server.url() };
    std::vector<Writer> writers;
    std::int64_t ledgers[2] = {};

    TwoLedgers()
    {
        const char* const users[] = { "boss01", "other01" };
        for (int i = 0; i < 2; ++i) {
            server.createAdmin(users[i], "secret123");
            writers.push_back(Writer { client, client.login(users[i], "secret123"), {}, {} });
            ledgers[i] = server.ledgerOf(users[i]);
        }
    }
};

// A server with one ledger and its administrator signed in, saving bills.
struct OneLedger
{
    qvt::TestServer server;
    qvt::ApiClient client { server.url() };
    std::string boss;
    std::int64_t ledger = 0;

    OneLedger()
    {
        server.createAdmin("boss01", "secret123");
        boss = client.login("boss01", "secret123");
        ledger = server.ledgerOf("boss01");
    }
    // A bill of `type` with `items`; its uid.
    std::string save(const std::string& type, const qv::Json& items)
    {
        billsrv::BillForm f;
        f.type = type;
        f.items = qv::DumpJson(items);
        auto r = client.call("Xbill.save", f.lines(), boss);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "bill_uid");
    }
};

// A statistics filter: a period and a direction.
struct StatFilter
{
    Period period;
    int io;

    qvs::JournalFilter filter() const
    {
        qvs::JournalFilter f;
        f.sdate = period.sdate;
        f.edate = period.edate;
        f.io = io;
        return f;
    }
};

// The statistics as the client asks for them, without a keyword.
qvt::ApiClient::Result AskStatistics(qvt::ApiClient& client, const std::string& token, const qvs::JournalFilter& f)
{
    return client.call(
        "Xjz.stat", { "sdate=" + f.sdate, "edate=" + f.edate, "io=" + std::to_string(f.io), "keyword=" }, token);
}

} // namespace

TEST(PageTotals, KeptAnswersEqualTheRowsAfterRandomSavesEditsAndDeletes)
{
    TwoLedgers two;
    qvt::TestServer& server = two.server;
    qvt::ApiClient& client = two.client;
    std::vector<Writer>& writers = two.writers;
    const std::int64_t(&ledgers)[2] = two.ledgers;
    // Two companies owing the same: their order is the name's.
    for (const char* company : { "乙方商行", "甲方商行" }) {
        billsrv::BillForm f;
        f.company = company;
        f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("G1", "商品1", 3, 2.5) }));
        ASSERT_EQ(client.call("Xbill.save", f.lines(), writers[0].token).ret(), "200");
    }
    std::mt19937 rnd(20240);
    qvs::Db db(server.dbPath());
    for (int round = 1; round <= 4; ++round) {
        for (int op = 0; op < 80; ++op) {
            writers[rnd() % 4 == 0 ? 1 : 0].step(rnd);
            if (::testing::Test::HasFatalFailure())
                return;
            // The stock groups move with every save: asked between few of them, they are moved, not made again.
            if (op % 10 == 9)
                for (std::int64_t ledger : ledgers)
                    CompareStock(db, ledger, "round " + std::to_string(round) + " op " + std::to_string(op));
        }
        for (int w = 0; w < 2; ++w) {
            CompareLedger(db, ledgers[w], "round " + std::to_string(round));
            CompareStockReply(client, writers[w].token, db, ledgers[w], "round " + std::to_string(round));
        }
    }
    // The statistics replies, text for text, as the entries give them.
    for (int w = 0; w < 2; ++w) {
        for (const Period& p : kPeriods) {
            for (int io = 0; io <= 2; ++io) {
                const qvs::JournalFilter f = StatFilter { p, io }.filter();
                auto r = AskStatistics(client, writers[w].token, f);
                EXPECT_EQ(r.text, ExpectedStatReply(db, ledgers[w], f)) << p.sdate << ".." << p.edate << " io " << io;
            }
        }
    }
    // The writes reached the kept totals at all.
    EXPECT_GT(std::stoll(server.queryValue("SELECT COUNT(*) FROM agg_company_debt")), 4);
    EXPECT_GT(std::stoll(server.queryValue("SELECT COUNT(*) FROM agg_journal_group")), 10);
    EXPECT_GT(std::stoll(server.queryValue("SELECT COUNT(*) FROM agg_stock")), 2);
}

// Stock totals over several chunks of the memory they are kept in: a quantity moved, a new goods that sorts among
// the others (a group of its own under some groupings, an old group under others), and a goods whose last line
// goes each leave the page equal to what the lines give, under every grouping.
TEST(PageTotals, StockGroupsFollowTotalsAddedAndGoneAcrossTheKeptChunks)
{
    OneLedger one;
    const std::int64_t ledger = one.ledger;
    qvs::Db db(one.server.dbPath());
    auto line = [](int g, double qty) {
        char code[8];
        std::snprintf(code, sizeof code, "K%03d", g);
        qv::Json l = billsrv::Line(code, "商品" + std::to_string(g % 7), qty, 2);
        l["spec"] = std::string(1, char('a' + g % 3));
        return l;
    };
    auto save = [&](const std::string& type, const qv::Json& items) { return one.save(type, items); };
    // Goods 7 first, alone on a bill: its total is the first of the first chunk.
    const std::string first = save("in", qv::Json::array({ line(7, 3) }));
    qv::Json all = qv::Json::array();
    for (int g = 0; g < 400; ++g)
        if (g != 7)
            all.push_back(line(g, 10 + g % 5));
    save("in", all);
    CompareStock(db, ledger, "400 goods");
    // An answer for a snapshot begun before a save stays that snapshot's once newer sums were moved from its own.
    {
        auto pages = [&](qvs::Db& d) {
            std::string t;
            for (const std::vector<std::string>& keys : kStockKeys) {
                const qvs::StockPage p = qvs::PageStock(d, ledger, keys, "", 0, 1000);
                t += Text(p.rows) + std::to_string(p.sumUnits) + ";";
            }
            return t;
        };
        qvs::Db older(one.server.dbPath());
        older.exec("BEGIN");
        const std::string then = pages(older);
        save("out", qv::Json::array({ line(3, 1), line(203, 2) }));
        CompareStock(db, ledger, "a save after the older snapshot");
        EXPECT_EQ(pages(older), then);
        older.exec("COMMIT");
    }
    std::string added;
    const struct
    {
        const char* step;
        std::function<void()> write;
    } steps[] = {
        { "quantities moved", [&] { save("out", qv::Json::array({ line(5, 1), line(205, 2), line(395, 3) })); } },
        { "a new goods among the others",
            [&] {
                // One in an old group by name and spec, two others in one new group.
                qv::Json items = qv::Json::array({ billsrv::Line("K2005", "商品5", 4, 2),
                    billsrv::Line("K3000", "新货", 1, 2), billsrv::Line("K3001", "新货", 2, 2), line(210, 1) });
                items[0]["spec"] = "b";
                added = save("in", items);
            } },
        { "the new goods' last lines gone",
            [&] { EXPECT_EQ(one.client.call("Xbill.del", { "bill_uid=" + added }, one.boss).ret(), "200"); } },
        // Every later chunk's totals now stand one place earlier.
        { "the first total gone",
            [&] { EXPECT_EQ(one.client.call("Xbill.del", { "bill_uid=" + first }, one.boss).ret(), "200"); } },
    };
    for (const auto& st : steps) {
        st.write();
        CompareStock(db, ledger, st.step);
    }
}

// More groupings asked than are kept: the least recently asked are made again when asked again, and answer the same.
TEST(PageTotals, StockGroupingsPastWhatIsKeptAreMadeAgain)
{
    OneLedger one;
    qv::Json items = qv::Json::array();
    for (int g = 0; g < 12; ++g) {
        qv::Json l = billsrv::Line("C" + std::to_string(g % 5), "名" + std::to_string(g % 3), 1 + g, 2);
        l["spec"] = std::to_string(g % 4);
        l["ext2"] = g % 2 ? "x" : "";
        items.push_back(std::move(l));
    }
    one.save("in", items);
    const std::int64_t ledger = one.ledger;
    qvs::Db db(one.server.dbPath());
    // Every ordered pair of keys: 72 groupings, more than the 64 kept.
    std::vector<std::vector<std::string>> pairs;
    for (const std::string& a : qvs::StockGroupKeyList())
        for (const std::string& b : qvs::StockGroupKeyList())
            if (a != b)
                pairs.push_back({ a, b });
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::vector<std::string>& keys : pairs) {
            const qvs::StockPage page = qvs::PageStock(db, ledger, keys, "", 0, 100);
            EXPECT_EQ(Text(page.rows), Text(StockFromLines(db, ledger, keys))) << keys[0] << "," << keys[1];
        }
    }
}

// A file of the schema that kept the stock page's groups in tables: opening it drops the tables and the triggers
// that wrote them, keeps each ledger's chosen keys, and the page gives what the lines give under every grouping;
// writes afterwards go on (no trigger is left writing into a table that is gone) and --check-db agrees.
TEST(PageTotals, TheStockGroupTablesOfAnOlderFileGoAndThePageKeepsItsAnswers)
{
    qvt::TestServer server; // only for its folder
    const std::string path = server.dir() + "/groups.db";
    auto groupObjects = [](qvs::Db& d) {
        std::vector<std::string> names;
        qvs::Stmt st = d.prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE 'agg_stock_group%' "
                                 "OR name LIKE 'agg_stock_ledger%' ORDER BY 1");
        while (st.step())
            names.push_back(st.text(0));
        return names;
    };
    {
        qvs::Db d(path);
        ASSERT_EQ(qvs::ApplyMigrations(d, qvt::MigrationsUpTo(38)), 38);
        d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0), (8, '', 0);"
               "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, maker_id, "
               "created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', '甲', 9, 90, 1, 0, "
               "0, 1), (2, 7, 'u2', 'out', 'N2', '2024-01-03', '甲', 2, 24, 1, 0, 0, 1), (3, 8, 'u3', 'in', 'N1', "
               "'2024-01-02', '乙', 7, 14, 1, 0, 0, 1), (4, 8, 'u4', 'pr', 'N2', '2024-01-05', '乙', 1, 2, 1, 0, 0, 1);"
               "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, spec, unit, ext1, qty, price, amount, "
               "data) VALUES (1, 7, 1, 'A', '苹果', '大', '个', '红', 3, 10, 30, '{}'), "
               "(1, 7, 2, 'B', '香蕉', '', '把', '', 6, 10, 60, '{}'), (2, 7, 1, 'A', '苹果', '大', '个', '红', 2, 12, "
               "24, '{}'), (3, 8, 1, 'A', '苹果', '小', '个', '', 4, 2, 8, '{}'), (3, 8, 2, 'C', '苹果', '大', '个', "
               "'', 3, 2, 6, '{}'), (4, 8, 1, 'A', '苹果', '小', '个', '', 1.5, 2, 3, '{}');"
               "INSERT INTO settings (ledger_id, key, value) VALUES (8, 'stock_group_fields', '[\"name\",\"spec\"]');");
        // The older schema really had them, kept by its triggers.
        EXPECT_EQ(groupObjects(d).size(), 9u);
        qvs::Stmt groups = d.prepare("SELECT COUNT(*) FROM agg_stock_group");
        ASSERT_TRUE(groups.step());
        EXPECT_EQ(groups.i64(0), 4);
    }
    qvs::Database db(path);
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto w = db.write();
    EXPECT_EQ(groupObjects(*w), std::vector<std::string> {});
    EXPECT_TRUE(qvs::CheckAggregates(*w).empty());
    EXPECT_EQ(qvs::ReadStockGroup(*w, 8), (std::vector<std::string> { "name", "spec" }));
    EXPECT_EQ(qvs::ReadStockGroup(*w, 7), qvs::DefaultStockGroup());
    // Under the chosen keys: 苹果/大 3, 苹果/小 2.5.
    const qvs::StockPage chosen = qvs::PageStock(*w, 8, qvs::ReadStockGroup(*w, 8), "", 0, 10);
    EXPECT_EQ(Text(chosen.rows), "[苹果|大|30000][苹果|小|25000]");
    EXPECT_EQ(chosen.sumUnits, 55000);
    const struct
    {
        const char* write;
        const char* sql;
    } kWrites[] = {
        { "nothing yet", "SELECT 1" },
        { "a line of a new stock key", "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, price, "
                                       "amount, data) VALUES (1, 7, 3, 'Z9', '新货', 1, 12, 12, '{}')" },
        { "a line's quantity changed", "UPDATE bill_lines SET qty = 5 WHERE bill_id = 1 AND line_no = 2" },
        { "a line's key changed", "UPDATE bill_lines SET spec = '中' WHERE bill_id = 3 AND line_no = 1" },
        { "a bill deleted, a stock key with it", "DELETE FROM bills WHERE id = 4" },
        { "every bill of a ledger deleted", "DELETE FROM bills WHERE ledger_id = 7" },
    };
    for (const auto& wr : kWrites) {
        EXPECT_NO_THROW(w->exec(wr.sql)) << wr.write;
        EXPECT_TRUE(qvs::CheckAggregates(*w).empty()) << wr.write;
        for (std::int64_t ledger : { 7, 8 })
            CompareStock(*w, ledger, wr.write);
    }
}

// Keys saved in an order other than the dialog's are not what the groups are kept in: the page sorts them by
// the rows, in the order asked.
TEST(PageTotals, StockKeysOutOfTheDialogsOrderAreGroupedFromTheTotals)
{
    OneLedger one;
    qvt::ApiClient& client = one.client;
    const std::string& boss = one.boss;
    one.save("in", qv::Json::array({ billsrv::Line("B2", "苹果", 2, 3), billsrv::Line("A9", "香蕉", 5, 1) }));
    ASSERT_EQ(client.call("Xstock.groupSave", { R"(fields=["name","code"])" }, boss).ret(), "200");
    auto page = client.call("Xstock.page", { "keyword=", "page=1", "perpage=40" }, boss);
    ASSERT_EQ(page.ret(), "200") << page.text;
    EXPECT_EQ(qv::DumpJson(page.data()["items"]),
        R"([{"name":"苹果","code":"B2","qty":2.0},{"name":"香蕉","code":"A9","qty":5.0}])");
    EXPECT_EQ(qv::DumpJson(page.data()["fields"]), R"(["name","code"])");
}

// The statistics keep a reply for the ledger's journal as it stands: a bill leaves it, an entry renews it.
TEST(PageTotals, StatisticsFollowEveryJournalChange)
{
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient client(server.url());
    const std::string boss = client.login("boss01", "secret123");
    const std::vector<std::string> stat = { "sdate=2024-01-01", "edate=2024-12-31", "io=0", "keyword=" };
    auto income = [&] { return qv::DumpJson(client.call("Xjz.stat", stat, boss).data()["summary"]); };
    auto save = [&](const std::string& id, const std::string& amount) {
        auto r = client.call("Xjz.save",
            { "id=" + id, "biz_date=2024-03-05", "io=1", "category=销售收入", "amount=" + amount,
                "company_name=华东商贸" },
            boss);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return std::to_string(r.data().value("id", 0));
    };
    const std::string none = income();
    const std::string id = save("", "5");
    const std::string one = income();
    EXPECT_NE(one, none);
    billsrv::BillForm f;
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("A1", "苹果", 1, 2) }));
    ASSERT_EQ(client.call("Xbill.save", f.lines(), boss).ret(), "200");
    EXPECT_EQ(income(), one);
    save(id, "7");
    EXPECT_EQ(income(), R"({"income":7.0,"expense":0.0,"net":7.0,"count":1})");
    ASSERT_EQ(client.call("Xjz.del", { "id=" + id }, boss).ret(), "200");
    EXPECT_EQ(income(), none);
}

// A statistics reply is kept and moved forward through the entries each save changed: asked between every
// random save, edit and delete (bills among them, which the reply must survive, and changes it was not told
// of), every reply equals the entries' own, text for text, for periods that take entries in and leave them out.
TEST(PageTotals, StatisticsMovedForwardEqualTheRowsAfterEveryChange)
{
    TwoLedgers two;
    const StatFilter filters[] = { { { "2000-01-01", "2099-12-31" }, 0 }, { { "2024-03-10", "2024-05-20" }, 0 },
        { { "", "2024-04-11" }, 2 }, { { "2024-02-12", "" }, 1 } };
    const qvs::JournalStatReplies::Counts start = qvs::JournalStatReplies::shared().counts();
    std::mt19937 rnd(4711);
    qvs::Db db(two.server.dbPath());
    for (int op = 0; op < 160; ++op) {
        const int w = rnd() % 4 == 0 ? 1 : 0;
        if (op % 40 == 39) {
            // An entry written past the actions: the kept reply cannot be moved over it.
            two.server.exec(
                "INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, pay_method, company_name, "
                "remark, maker_id, maker_name, created_at, updated_at, updated_by) VALUES ("
                + std::to_string(two.ledgers[w])
                + ", '2024-03-15', 1, '房租', 12345, 'cash', '华东商贸', '', 0, '', 0, 0, 0)");
        } else {
            two.writers[w].step(rnd);
        }
        if (::testing::Test::HasFatalFailure())
            return;
        for (const StatFilter& filter : filters) {
            const qvs::JournalFilter f = filter.filter();
            ASSERT_EQ(AskStatistics(two.client, two.writers[w].token, f).text, ExpectedStatReply(db, two.ledgers[w], f))
                << "op " << op << " ledger " << two.ledgers[w] << " " << f.sdate << ".." << f.edate << " io " << f.io;
        }
    }
    // Both ways were taken: most replies moved forward, some made again.
    const qvs::JournalStatReplies::Counts end = qvs::JournalStatReplies::shared().counts();
    EXPECT_GT(end.moved - start.moved, 100u);
    EXPECT_GT(end.made - start.made, 8u);
}

// A journal entry of the first ledger, of random date, direction, category, amount, pay method and party: a
// record the kept statistics reply moves through.
qvt::ApiClient::Result SaveRandomEntry(TwoLedgers& two, std::mt19937& rnd)
{
    return two.client.call("Xjz.save",
        { "id=", "biz_date=" + RandomDate(rnd), "io=" + std::to_string(1 + rnd() % 2),
            "category=" + Pick(kCategories, rnd), "amount=" + std::to_string(1 + rnd() % 99),
            "pay_method=" + Pick(kPays, rnd), "company_name=" + Pick(kParties, rnd) },
        two.writers[0].token);
}

// A kept text is written over for a later number only once no one holds it: a reply still being sent keeps its
// bytes through any number of saves, and each later reply is that of its own entries.
TEST(PageTotals, AStatisticsTextStillHeldIsNeverWrittenOver)
{
    TwoLedgers two;
    std::mt19937 rnd(7);
    for (int op = 0; op < 10; ++op)
        two.writers[0].step(rnd);
    const qvs::JournalFilter all = StatFilter { { "", "" }, 0 }.filter();
    auto current = [&] {
        qvs::Database::Reader r = two.server.database().read();
        qvs::ReadSnapshot snapshot(*r);
        const std::int64_t number = qvs::LedgerChangeNumber(*r, two.ledgers[0], "journal");
        return std::make_pair(
            qvs::JournalStatReplies::shared().reply(two.server.database(), *r, two.ledgers[0], all, number),
            qvs::JournalStatReplies::build(*r, two.ledgers[0], all));
    };
    // Held texts, one every few saves, while the kept reply moves through far more numbers than it keeps texts.
    std::vector<std::pair<std::shared_ptr<const std::string>, std::string>> held;
    for (int i = 0; i < 40; ++i) {
        auto r = SaveRandomEntry(two, rnd);
        ASSERT_EQ(r.ret(), "200") << r.text;
        auto [text, expected] = current();
        ASSERT_EQ(*text, expected) << "save " << i;
        if (i % 5 == 0)
            held.emplace_back(text, expected);
    }
    for (const auto& [text, expected] : held)
        EXPECT_EQ(*text, expected);
}

// A reader whose snapshot began before the latest saves is answered for its own snapshot, however far the kept
// reply has moved on: the kept groups less the changes after the snapshot, as its entries give them.
TEST(PageTotals, StatisticsForAnOlderSnapshotAreThatSnapshots)
{
    TwoLedgers two;
    std::mt19937 rnd(99);
    for (int op = 0; op < 30; ++op)
        two.writers[0].step(rnd);
    const StatFilter filters[]
        = { { { "", "" }, 0 }, { { "2024-03-01", "2024-04-30" }, 1 }, { { "2024-02-12", "" }, 2 } };
    auto ask = [&](const qvs::JournalFilter& f) { return AskStatistics(two.client, two.writers[0].token, f); };
    // Entries only: each one a record the kept reply moves through.
    auto save = [&] {
        auto r = SaveRandomEntry(two, rnd);
        ASSERT_EQ(r.ret(), "200") << r.text;
    };
    for (int saves : { 1, 3, 12 }) {
        for (const StatFilter& filter : filters) {
            const qvs::JournalFilter f = filter.filter();
            // The kept reply's number, one save, the snapshot's number (no text of it is kept), more saves.
            ASSERT_EQ(ask(f).ret(), "200");
            save();
            qvs::Database::Reader old = two.server.database().read();
            qvs::ReadSnapshot snapshot(*old);
            const std::int64_t number = qvs::LedgerChangeNumber(*old, two.ledgers[0], "journal");
            const std::string expected = qvs::JournalStatReplies::build(*old, two.ledgers[0], f);
            for (int i = 0; i < saves; ++i)
                save();
            ASSERT_EQ(ask(f).ret(), "200");
            const qvs::JournalStatReplies::Counts before = qvs::JournalStatReplies::shared().counts();
            EXPECT_EQ(*qvs::JournalStatReplies::shared().reply(two.server.database(), *old, two.ledgers[0], f, number),
                expected)
                << saves << " saves, " << f.sdate << ".." << f.edate << " io " << f.io;
            const qvs::JournalStatReplies::Counts after = qvs::JournalStatReplies::shared().counts();
            EXPECT_EQ(after.made, before.made);
            EXPECT_EQ(after.moved, before.moved + 1);
        }
    }
}
