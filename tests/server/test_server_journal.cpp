// The cash journal on the server: "s=Xjz.save", "s=Xjz.page", "s=Xjz.del" and "s=Xjz.stat" with the client's
// parameter lines: a save/edit/delete round trip, input checks, money kept to the fen, filters and paging
// with sums over every match, statistics against the entries, rights, the ledger wall and the bill link.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/actions/journal.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// Concatenates n copies of s, giving an empty string for n of zero or less; the category cases use
// it to build 50 or 51 copies of a multi-byte character, so the limit is checked in characters
// rather than bytes.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// One journal entry held as the exact text the client sends, so tests can also send malformed
// dates, amounts and ids; the defaults give a cash entry with no company or remark and id "0",
// which saves as a new entry.
struct Entry
{
    Entry(std::string d, std::string i, std::string cat, std::string amt, std::string p = "cash", std::string comp = "",
        std::string rem = "", std::string entryId = "0")
        : date(std::move(d))
        , io(std::move(i))
        , category(std::move(cat))
        , amount(std::move(amt))
        , pay(std::move(p))
        , company(std::move(comp))
        , remark(std::move(rem))
        , id(std::move(entryId))
    {
    }

    std::string date;
    std::string io; // "1" income, "2" expense
    std::string category;
    std::string amount;
    // The tests use "cash", "wx", "bank" and "ali"; "card" is refused and an empty value is stored
    // as cash.
    std::string pay;
    std::string company;
    std::string remark;
    // "0" asks for a new entry; any other number edits the entry with that id in the caller's
    // ledger.
    std::string id;

    // Builds the "key=value" parameter lines in a fixed order for Xjz.save; bill_uid is never
    // among them, so a save built only from these lines does not name a bill.
    std::vector<std::string> lines() const
    {
        return { "id=" + id, "biz_date=" + date, "io=" + io, "category=" + category, "amount=" + amount,
            "pay_method=" + pay, "company_name=" + company, "remark=" + remark };
    }
};

class JournalServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test gets a fresh server, so the journal starts empty and counts such as total "1"
        // hold without cleanup.
        server = std::make_unique<qvt::TestServer>();
        // The journal members below are created under boss01 and share its ledger; other01 is a
        // second administrator with a ledger of its own.
        server->createAdmin("boss01", "secret123");
        // This member has view, add and edit rights in the journal group but not delete; its
        // display name is what pages report as display_name for the entries it makes.
        server->createMember("boss01", "clerk01", "secret123", { "cw:view", "cw:add", "cw:edit" }, "小会计");
        // Holds only the add right, yet the rights table expects it to see pages and statistics as
        // well.
        server->createMember("boss01", "adder01", "secret123", { "cw:add" });
        // Holds rights only in the xs group, so every journal call it makes is expected to be
        // refused with 403.
        server->createMember("boss01", "sales01", "secret123", { "xs:view", "xs:add", "xs:edit", "xs:del" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        clerk = client->login("clerk01", "secret123");
        adder = client->login("adder01", "secret123");
        sales = client->login("sales01", "secret123");
        other = client->login("other01", "secret123");
        // ASSERT stops the test here, so no later call runs with an empty token.
        ASSERT_FALSE(boss.empty() || clerk.empty() || adder.empty() || sales.empty() || other.empty());
    }

    qvt::ApiClient::Result save(const Entry& e, const std::string& token)
    {
        return client->call("Xjz.save", e.lines(), token);
    }
    std::string saveOk(const Entry& e, const std::string& token)
    {
        // EXPECT rather than ASSERT lets a failed save be reported while the test goes on, with
        // the reply text attached.
        qvt::ApiClient::Result r = save(e, token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        // The new or edited entry's id, read from the reply data as text.
        return qv::JsonStr(r.data(), "id");
    }
    // The page request in the client's order.
    qvt::ApiClient::Result page(const std::string& token, const std::string& io = "0", const std::string& sdate = "",
        const std::string& edate = "", const std::string& keyword = "", int pageNo = 1, int perPage = 40)
    {
        // All values are sent as text: io "0" means both directions, empty dates and keyword mean
        // no bound, and the page-size default of 40 matches the server's own fallback.
        return client->call("Xjz.page",
            { "io=" + io, "sdate=" + sdate, "edate=" + edate, "keyword=" + keyword, "page=" + std::to_string(pageNo),
                "perpage=" + std::to_string(perPage) },
            token);
    }
    qvt::ApiClient::Result stat(const std::string& token, const std::string& sdate = "", const std::string& edate = "",
        const std::string& io = "0", const std::string& keyword = "")
    {
        // Takes the same filters as page but in a different parameter order and without paging.
        return client->call(
            "Xjz.stat", { "sdate=" + sdate, "edate=" + edate, "io=" + io, "keyword=" + keyword }, token);
    }
    qvt::ApiClient::Result del(const std::string& id, const std::string& token)
    {
        return client->call("Xjz.del", { "id=" + id }, token);
    }
    // Categories in the order the server returned the rows, so comparing them with a list checks
    // both the matches and their newest-first order.
    static std::vector<std::string> Categories(const qvt::ApiClient::Result& r)
    {
        std::vector<std::string> out;
        for (const Json& row : r.data()["items"])
            out.push_back(qv::JsonStr(row, "category"));
        return out;
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, clerk, adder, sales, other;
};

TEST_F(JournalServer, SaveEditAndDeleteRoundTrip)
{
    // Blanks around the company and remark are sent on purpose; the page below shows them trimmed,
    // and "12.50" comes back as the number 12.5.
    const std::string id = saveOk({ "2024-03-05", "2", "房租", "12.50", "wx", "  房东老李 ", " 三月 ", "0" }, clerk);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(id, "0");

    qvt::ApiClient::Result p = page(boss);
    ASSERT_EQ(p.ret(), "200") << p.text;
    ASSERT_EQ(p.data()["items"].size(), 1u);
    const Json& row = p.data()["items"][0];
    EXPECT_EQ(qv::JsonStr(row, "id"), id);
    EXPECT_EQ(qv::JsonStr(row, "biz_date"), "2024-03-05");
    EXPECT_EQ(qv::JsonStr(row, "io"), "2");
    EXPECT_EQ(qv::JsonStr(row, "category"), "房租");
    EXPECT_TRUE(row["amount"].is_number());
    // The amount is a JSON number, not a string, so the trailing zero of "12.50" is gone.
    EXPECT_EQ(qv::JsonStr(row, "amount"), "12.5");
    EXPECT_EQ(qv::JsonStr(row, "pay_method"), "wx");
    EXPECT_EQ(qv::JsonStr(row, "company_name"), "房东老李");
    EXPECT_EQ(qv::JsonStr(row, "remark"), "三月");
    // The maker is the clerk, whose display name is set in SetUp.
    EXPECT_EQ(qv::JsonStr(row, "display_name"), "小会计");
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "1");
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "exp"), "12.5");
    // sum splits the matches into income and expense; with no income entry, inc is "0".
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "inc"), "0");

    // An edit by someone else keeps the maker and changes everything sent.
    Entry changed { "2024-03-06", "1", "其他收入", "99", "bank", "华东商贸", "", id };
    // The saved id makes this an update rather than a new entry, even though another user sends
    // it.
    qvt::ApiClient::Result r = save(changed, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "保存成功");
    EXPECT_EQ(qv::JsonStr(r.data(), "id"), id);
    p = page(boss);
    ASSERT_EQ(p.data()["items"].size(), 1u);
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "io"), "1");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "amount"), "99");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "pay_method"), "bank");
    // The maker stays the clerk after the administrator's edit.
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "display_name"), "小会计");
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "inc"), "99");
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "exp"), "0");

    r = del(id, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "删除成功");
    EXPECT_EQ(qv::JsonStr(page(boss).data(), "total"), "0");
    // A second delete and an edit of the deleted entry find nothing; the edit creates nothing either.
    EXPECT_EQ(del(id, boss).msg(), qvs::kMsgJzNotFound);
    // Saving with the id of a deleted entry is refused with the same not-found message as a second
    // delete.
    r = save(changed, boss);
    EXPECT_NE(r.ret(), "200");
    EXPECT_EQ(r.msg(), qvs::kMsgJzNotFound);
    // Queried straight from the table, so a failed edit that quietly inserted a row would show up
    // here.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM journal"), "0");
}

TEST_F(JournalServer, BadInputIsRefusedWithItsMessage)
{
    // Each case changes one field of this valid entry, so the reply message can only come from
    // that field.
    const Entry good { "2024-03-05", "2", "房租", "100.00", "cash", "", "" };
    struct Case
    {
        const char* what;
        std::function<void(Entry&)> change;
        std::string msg;
    };
    // The cases cover impossible dates (2024-02-30, month 13), wrong formats, io other than 1 or
    // 2, blank and overlong text, and amounts that round to zero fen: 0.004 is 0.4 fen, which
    // rounds to 0.
    const Case cases[] = {
        { "no such day", [](Entry& e) { e.date = "2024-02-30"; }, qvs::kMsgJzBadDate },
        { "month 13", [](Entry& e) { e.date = "2024-13-01"; }, qvs::kMsgJzBadDate },
        { "short date", [](Entry& e) { e.date = "24-2-3"; }, qvs::kMsgJzBadDate },
        { "empty date", [](Entry& e) { e.date = ""; }, qvs::kMsgJzBadDate },
        { "direction 0", [](Entry& e) { e.io = "0"; }, qvs::kMsgJzBadIo },
        { "direction 3", [](Entry& e) { e.io = "3"; }, qvs::kMsgJzBadIo },
        { "blank category", [](Entry& e) { e.category = "   "; }, qvs::kMsgJzNoCategory },
        { "long category", [](Entry& e) { e.category = Repeat("类", 51); }, "类别不能超过50个字" },
        { "amount 0", [](Entry& e) { e.amount = "0"; }, qvs::kMsgJzAmountNotPositive },
        { "amount 0.004", [](Entry& e) { e.amount = "0.004"; }, qvs::kMsgJzAmountNotPositive },
        { "negative amount", [](Entry& e) { e.amount = "-5"; }, qvs::kMsgJzAmountNotPositive },
        { "text amount", [](Entry& e) { e.amount = "abc"; }, qvs::kMsgJzBadAmount },
        { "empty amount", [](Entry& e) { e.amount = ""; }, qvs::kMsgJzBadAmount },
        { "exponent", [](Entry& e) { e.amount = "1e5"; }, qvs::kMsgJzBadAmount },
        { "infinity", [](Entry& e) { e.amount = "inf"; }, qvs::kMsgJzBadAmount },
        { "huge amount", [](Entry& e) { e.amount = "100000000000"; }, qvs::kMsgJzAmountTooLarge },
        { "unknown pay method", [](Entry& e) { e.pay = "card"; }, qvs::kMsgJzBadPayMethod },
        { "long company", [](Entry& e) { e.company = std::string(101, 'c'); }, "往来单位不能超过100个字" },
        { "long remark", [](Entry& e) { e.remark = std::string(256, 'r'); }, "备注不能超过255个字" },
        { "id not a number", [](Entry& e) { e.id = "x1"; }, qvs::kMsgJzBadId },
        { "negative id", [](Entry& e) { e.id = "-3"; }, qvs::kMsgJzBadId },
    };
    // Each case starts from a fresh copy of good, so one case's change never carries into the
    // next.
    for (const Case& c : cases) {
        Entry e = good;
        c.change(e);
        qvt::ApiClient::Result r = save(e, boss);
        // The case name goes into the failure message, so a wrong status says which input caused
        // it.
        EXPECT_EQ(r.ret(), "400") << c.what << ": " << r.text;
        EXPECT_EQ(r.msg(), c.msg) << c.what;
    }
    // None of the refused saves may have written a row.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM journal"), "0");

    // Limits themselves pass: 50 characters of category, the largest amount, a missing pay method as cash.
    Entry edge = good;
    edge.category = Repeat("类", 50);
    // 10000000000 yuan is the largest amount accepted, while 100000000000 above is too large.
    edge.amount = "10000000000";
    edge.pay = "";
    saveOk(edge, boss);
    // Amounts are stored as whole fen: 10000000000 × 100 = 1000000000000, and the empty pay method
    // was stored as cash.
    EXPECT_EQ(server->queryValue("SELECT pay_method || ' ' || amount_fen FROM journal"), "cash 1000000000000");
}

TEST_F(JournalServer, AmountsAreKeptToTheFenAndSumExactly)
{
    // 12.345 is rounded half away from zero; ten entries of 0.10 sum to exactly 1.00.
    saveOk({ "2024-03-01", "1", "销售收入", "12.345" }, boss);
    // Ten entries of 0.1 are 10 fen each, 100 fen in all; with the 20-fen entry below, expenses
    // come to 120 fen.
    for (int i = 0; i < 10; ++i)
        saveOk({ "2024-03-02", "2", "运费", "0.1" }, boss);
    saveOk({ "2024-03-03", "2", "运费", "0.2" }, boss);
    qvt::ApiClient::Result p = page(boss, "0", "", "", "", 1, 100);
    ASSERT_EQ(p.ret(), "200");
    // 12.345 is 1234.5 fen, which rounds half away from zero to 1235 fen, shown as 12.35.
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "inc"), "12.35");
    EXPECT_EQ(qv::JsonStr(p.data()["sum"], "exp"), "1.2");
    qvt::ApiClient::Result s = stat(boss);
    // Net is income minus expense in fen: 1235 − 120 = 1115, shown as 11.15.
    EXPECT_EQ(qv::JsonStr(s.data()["summary"], "net"), "11.15");
    // Summing the stored fen directly checks that the page's 1.2 comes from exact integers.
    EXPECT_EQ(server->queryValue("SELECT sum(amount_fen) FROM journal WHERE io = 2"), "120");
}

TEST_F(JournalServer, FiltersPagingAndSumsCoverEveryMatch)
{
    // 2024-02-29 is a valid leap day, just before the March range used below.
    saveOk({ "2024-02-29", "1", "销售收入", "500", "cash", "北方百货", "" }, boss);
    saveOk({ "2024-03-01", "1", "销售收入", "100", "wx", "华东商贸", "首付" }, boss);
    saveOk({ "2024-03-10", "2", "房租", "300", "bank", "房东", "三月房租" }, boss);
    saveOk({ "2024-03-15", "2", "运费", "20.5", "cash", "顺风物流", "发货 100%" }, boss);
    saveOk({ "2024-03-31", "1", "利息收入", "0.75", "bank", "", "" }, boss);
    saveOk({ "2024-04-01", "2", "工资", "3000", "bank", "", "" }, boss);

    struct Case
    {
        std::string io, sdate, edate, keyword;
        std::vector<std::string> categories; // newest first
        std::string inc, exp;
    };
    // Date bounds are inclusive: March holds 100 + 0.75 = 100.75 income and 300 + 20.5 = 320.5
    // expense. "%" on its own matches only the remark that contains it. The trimmed keyword 收入
    // matches three income entries: 500 + 100 + 0.75 = 600.75. An empty io is accepted, and a
    // reversed range matches nothing.
    const Case cases[] = {
        { "0", "2024-03-01", "2024-03-31", "", { "利息收入", "运费", "房租", "销售收入" }, "100.75", "320.5" },
        { "1", "2024-03-01", "2024-03-31", "", { "利息收入", "销售收入" }, "100.75", "0" },
        { "2", "2024-03-01", "2024-03-31", "", { "运费", "房租" }, "0", "320.5" },
        // Category, company and remark are searched; % is a character like any other.
        { "0", "", "", "房", { "房租" }, "0", "300" },
        { "0", "", "", "华东", { "销售收入" }, "100", "0" },
        { "0", "", "", "100%", { "运费" }, "0", "20.5" },
        { "0", "", "", "%", { "运费" }, "0", "20.5" },
        // Bounds that are no dates are not applied; blanks around the keyword are not searched for.
        { "0", "2024-02-30", "bad", "  收入 ", { "利息收入", "销售收入", "销售收入" }, "600.75", "0" },
        { "", "2024-04-01", "2024-04-01", "", { "工资" }, "0", "3000" },
        { "0", "2024-04-01", "2024-03-01", "", {}, "0", "0" },
    };
    // Each case is a fresh page-1 request, so the expected list covers every match.
    for (const Case& c : cases) {
        qvt::ApiClient::Result r = page(boss, c.io, c.sdate, c.edate, c.keyword);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(Categories(r), c.categories) << c.io << " " << c.sdate << " " << c.keyword;
        // All matches fit on one page of 40, so total equals the number of rows listed.
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), std::to_string(c.categories.size()));
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "inc"), c.inc) << c.keyword;
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "exp"), c.exp) << c.keyword;
    }
    // An io outside 0, 1 and 2 is refused in the page request as well as in the save.
    EXPECT_EQ(page(boss, "5").msg(), qvs::kMsgJzBadIo);
    // The statistics request checks io the same way.
    EXPECT_EQ(stat(boss, "", "", "x").msg(), qvs::kMsgJzBadIo);
}

TEST_F(JournalServer, PagingKeepsTotalsAndStopsAtTheEnd)
{
    for (int i = 1; i <= 45; ++i) {
        char date[16];
        // Days run 1 to 28 and then 1 to 17 again, so many entries share a date and paging must
        // still show each entry exactly once.
        std::snprintf(date, sizeof date, "2024-01-%02d", (i - 1) % 28 + 1);
        // Odd i gives income and even i gives expense, so 45 entries of 1 yuan give 23 income and
        // 22 expense.
        saveOk({ date, i % 2 ? "1" : "2", "类" + std::to_string(i), "1" }, boss);
    }
    std::map<std::string, int> seen;
    for (int p = 1; p <= 4; ++p) {
        // Each page is asked for separately; the totals and sums must cover all 45 matches, not
        // just the page's rows.
        qvt::ApiClient::Result r = page(boss, "0", "", "", "", p, 20);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), "45");
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "inc"), "23");
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "exp"), "22");
        // With 20 per page, 45 entries fill pages 1 and 2, leave 5 for page 3 and none for page 4.
        EXPECT_EQ(r.data()["items"].size(), size_t(p < 3 ? 20 : p == 3 ? 5 : 0)) << p;
        for (const Json& row : r.data()["items"])
            ++seen[qv::JsonStr(row, "id")];
    }
    EXPECT_EQ(seen.size(), 45u); // every entry once over the pages, none twice
    // A page size out of range falls back to the default or the maximum.
    EXPECT_EQ(page(boss, "0", "", "", "", 1, 0).data()["items"].size(), 40u);
    // The reply reports the page size it actually used, here capped at 1000.
    EXPECT_EQ(qv::JsonStr(page(boss, "0", "", "", "", 1, 5000).data(), "perpage"), "1000");
}

TEST_F(JournalServer, StatisticsAgreeWithTheEntries)
{
    struct E
    {
        const char* io;
        const char* category;
        const char* amount;
        const char* pay;
        const char* company;
    };
    const E entries[] = {
        { "1", "销售收入", "500", "wx", "华东商贸" },
        { "1", "销售收入", "250.25", "cash", "华南五金" },
        { "2", "采购支出", "800", "bank", "华东商贸" },
        { "2", "房租", "1200", "bank", "" },
        { "1", "其他收入", "0.75", "ali", "" },
    };
    // All five entries fall on 2024-05-10, inside the range queried below.
    for (const E& e : entries)
        saveOk({ "2024-05-10", e.io, e.category, e.amount, e.pay, e.company, "" }, boss);
    saveOk({ "2024-06-01", "1", "销售收入", "999", "cash", "华东商贸", "" }, boss); // outside the range

    qvt::ApiClient::Result r = stat(boss, "2024-05-01", "2024-05-20");
    ASSERT_EQ(r.ret(), "200") << r.text;
    const Json& d = r.data();
    // Income 500 + 250.25 + 0.75 = 751; expense 800 + 1200 = 2000; net −1249. The June entry is
    // excluded, so the count is 5.
    EXPECT_EQ(qv::JsonStr(d["summary"], "income"), "751");
    EXPECT_EQ(qv::JsonStr(d["summary"], "expense"), "2000");
    EXPECT_EQ(qv::JsonStr(d["summary"], "net"), "-1249");
    EXPECT_EQ(qv::JsonStr(d["summary"], "count"), "5");

    // Each grouping: key -> income, expense, net; and the groups together give the summary.
    auto groups = [&](const char* arr, const char* key) {
        // Keys each group by its field, so the comparison ignores the order in which groups
        // arrive.
        std::map<std::string, std::vector<std::string>> m;
        for (const Json& g : d[arr])
            m[qv::JsonStr(g, key)] = { qv::JsonStr(g, "income"), qv::JsonStr(g, "expense"), qv::JsonStr(g, "net") };
        return m;
    };
    using G = std::map<std::string, std::vector<std::string>>;
    // Entries with no company form a group under the empty name: 0.75 income and 1200 expense, net
    // −1199.25.
    EXPECT_EQ(groups("companies", "company_name"),
        (G { { "华东商贸", { "500", "800", "-300" } }, { "华南五金", { "250.25", "0", "250.25" } },
            { "", { "0.75", "1200", "-1199.25" } } }));
    EXPECT_EQ(groups("cats", "category"),
        (G { { "销售收入", { "750.25", "0", "750.25" } }, { "采购支出", { "0", "800", "-800" } },
            { "房租", { "0", "1200", "-1200" } }, { "其他收入", { "0.75", "0", "0.75" } } }));
    // bank carries 2000 of expense, the largest turnover, which is why it comes first in pays.
    EXPECT_EQ(groups("pays", "pay_method"),
        (G { { "wx", { "500", "0", "500" } }, { "cash", { "250.25", "0", "250.25" } },
            { "bank", { "0", "2000", "-2000" } }, { "ali", { "0.75", "0", "0.75" } } }));
    // The largest turnover first.
    EXPECT_EQ(qv::JsonStr(d["pays"][0], "pay_method"), "bank");

    // Direction and keyword narrow the summary and the groupings alike.
    r = stat(boss, "2024-05-01", "2024-05-20", "2", "华东");
    // Only the 800 purchase is both an expense and has a company containing 华东.
    EXPECT_EQ(qv::JsonStr(r.data()["summary"], "expense"), "800");
    EXPECT_EQ(qv::JsonStr(r.data()["summary"], "income"), "0");
    EXPECT_EQ(qv::JsonStr(r.data()["summary"], "count"), "1");
    EXPECT_EQ(r.data()["cats"].size(), 1u);
    // Nothing in range: zeros and empty arrays.
    r = stat(boss, "2023-01-01", "2023-01-31");
    // A range with no entries gives count 0, net 0 and empty arrays rather than missing fields.
    EXPECT_EQ(qv::JsonStr(r.data()["summary"], "count"), "0");
    EXPECT_EQ(qv::JsonStr(r.data()["summary"], "net"), "0");
    EXPECT_TRUE(r.data()["companies"].is_array() && r.data()["companies"].empty());
}

TEST_F(JournalServer, RightsOfTheJournalGroup)
{
    const std::string id = saveOk({ "2024-03-05", "1", "销售收入", "10" }, boss);
    // Edits the administrator's entry by its id, changing only the amount from 10 to 11.
    const Entry edit { "2024-03-05", "1", "销售收入", "11", "cash", "", "", id };
    struct Case
    {
        const char* who;
        std::string* token;
        bool page, add, edit, del;
    };
    // Only the administrator may delete; the add-only member may still read pages and statistics
    // but may not edit.
    Case cases[] = {
        { "administrator", &boss, true, true, true, true },
        { "view add edit", &clerk, true, true, true, false },
        { "add only", &adder, true, true, false, false },
        { "sales only", &sales, false, false, false, false },
    };
    for (const Case& c : cases) {
        // Any reply except 403 counts as allowed, so only the rights check is tested, not whether
        // the call succeeded.
        auto allowed = [](const qvt::ApiClient::Result& r) { return r.ret() != "403"; };
        EXPECT_EQ(allowed(page(*c.token)), c.page) << c.who;
        EXPECT_EQ(allowed(stat(*c.token)), c.page) << c.who;
        EXPECT_EQ(allowed(save({ "2024-03-05", "1", "销售收入", "1" }, *c.token)), c.add) << c.who;
        // The new entries saved by the previous check do not affect this edit, which always
        // targets the administrator's entry.
        EXPECT_EQ(allowed(save(edit, *c.token)), c.edit) << c.who;
    }
    // Delete last: the refusals leave the entry in place.
    EXPECT_EQ(del(id, clerk).ret(), "403");
    // A member with no journal rights is refused delete just as it is refused everything else.
    EXPECT_EQ(del(id, sales).ret(), "403");
    // This delete still finds the entry, showing that the refused deletes before it removed
    // nothing.
    EXPECT_EQ(del(id, boss).ret(), "200");
}

TEST_F(JournalServer, AnotherLedgerNeitherSeesNorChangesTheEntries)
{
    const std::string id = saveOk({ "2024-03-05", "1", "销售收入", "10", "cash", "华东商贸", "" }, boss);
    // The second administrator's ledger is empty, even though an entry exists in boss01's ledger.
    EXPECT_EQ(qv::JsonStr(page(other).data(), "total"), "0");
    EXPECT_EQ(qv::JsonStr(stat(other).data()["summary"], "count"), "0");
    // An id from another ledger is treated as not found, the same reply as for a deleted entry.
    EXPECT_EQ(save({ "2024-03-05", "2", "偷改", "1", "cash", "", "", id }, other).msg(), qvs::kMsgJzNotFound);
    EXPECT_EQ(del(id, other).msg(), qvs::kMsgJzNotFound);
    qvt::ApiClient::Result p = page(boss);
    ASSERT_EQ(p.data()["items"].size(), 1u);
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "category"), "销售收入");
    // Counted directly by boss01's ledger id: the one entry remains there, with its original
    // category.
    EXPECT_EQ(server->queryValue(
                  "SELECT count(*) FROM journal WHERE ledger_id = " + std::to_string(server->ledgerOf("boss01"))),
        "1");
}

TEST_F(JournalServer, AnEntryMayNameTheBillItPaysFor)
{
    Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "螺丝" }, { "price", 10 }, { "qty", 2 } };
    // Bill parameters for Xbill.save; the empty bill_uid asks for a new bill, whose uid comes back
    // in the reply.
    std::vector<std::string> bill
        = { "bill_uid=", "type=out", "bill_no=XS001", "bill_date=2024-03-05", "company_name=华东商贸",
              "receiver=", "tel=", "address=", "salesman=", "remark=", "items=" + qv::DumpJson(Json::array({ line })) };
    qvt::ApiClient::Result b = client->call("Xbill.save", bill, boss);
    ASSERT_EQ(b.ret(), "200") << b.text;
    const std::string uid = qv::JsonStr(b.data(), "bill_uid");

    // The remark carries the bill number, but the link itself is made only through bill_uid.
    Entry e { "2024-03-05", "1", "销售收入", "20", "cash", "华东商贸", "销售出库单 XS001" };
    std::vector<std::string> lines = e.lines();
    // Appended after the eight standard lines, so lines.back() can later be swapped for another
    // uid.
    lines.push_back("bill_uid=" + uid);
    qvt::ApiClient::Result r = client->call("Xjz.save", lines, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    const std::string id = qv::JsonStr(r.data(), "id");
    qvt::ApiClient::Result p = page(boss);
    // The page reports the linked bill's uid and its bill number.
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "bill_uid"), uid);
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "bill_no"), "XS001");

    // The journal page edits without naming the bill: the link stays.
    e.id = id;
    e.amount = "25";
    // save() builds its lines without bill_uid, and the page afterwards still shows the bill
    // number.
    ASSERT_EQ(save(e, boss).ret(), "200");
    EXPECT_EQ(qv::JsonStr(page(boss).data()["items"][0], "bill_no"), "XS001");

    // A bill of another ledger, or none at all, is refused.
    lines.back() = "bill_uid=nosuchbill";
    // lines still carries id "0", so this asks for a new entry, which is refused because no bill
    // has this uid.
    EXPECT_EQ(client->call("Xjz.save", lines, boss).msg(), qvs::kMsgJzBillNotFound);
    lines.back() = "bill_uid=" + uid;
    // The caller from the other ledger gets the same refusal for boss01's real bill uid.
    EXPECT_EQ(client->call("Xjz.save", lines, other).msg(), qvs::kMsgJzBillNotFound);
}

} // namespace
