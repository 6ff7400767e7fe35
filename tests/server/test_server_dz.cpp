// Purchase and sales reconciliation on the server ("s=Xdz.summary", "s=Xdz.detail") with the client's lines:
// per company the order, return and net amounts of a period, keyword by name or bill number, paging with sums
// over every company, one company's bills with returns negative, rights, bad input and the ledger wall.
#include <string>
#include <tuple>
#include <vector>

#include "server/actions/reconcile.h"
#include "test_server_debt_fixture.h"

namespace {

using debtsrv::DebtServer;
using qv::Json;
using qv::JsonStr;

// Ledger A gets, for 宏达五金, 100 and 50.5 bought and 20 returned in March plus 999 bought in
// February; for 远方供应, 10 in March; and one sales bill. Ledger B gets one purchase of 5000 under
// the same company name.
class Reconcile : public DebtServer
{
protected:
    void SetUp() override
    {
        DebtServer::SetUp();
        bill("in", "宏达五金", 10, 10, "2024-03-01", "CG-HD-1");
        bill("in", "宏达五金", 5, 10.1, "2024-03-09", "CG-HD-2");
        bill("pr", "宏达五金", 2, 10, "2024-03-10", "CG-HD-3");
        bill("in", "宏达五金", 1, 999, "2024-02-01", "CG-HD-0"); // before the period
        bill("in", "远方供应", 1, 10, "2024-03-05", "CG-YF-1");
        bill("out", "华东商贸", 1, 300, "2024-03-02", "XS-HD-1"); // the sales side
        bill("in", "宏达五金", 1, 5000, "2024-03-05", "", other); // ledger B
    }
};

TEST_F(Reconcile, SummaryPerCompanyOverThePeriod)
{
    // March purchases for 宏达五金: in 100 + 50.5 = 150.5, returns 2 x 10 = 20, net 130.5. Adding
    // 远方供应's 10 gives sums of 160.5 in and 140.5 net. The February bill, the sales bill and ledger
    // B's bill are left out.
    qvt::ApiClient::Result r = summary("cg", "2024-03-01", "2024-03-31");
    ASSERT_EQ(r.ret(), "200") << r.text;
    // Companies come largest net first, so 130.5 comes before 10.
    ASSERT_EQ(Names(r), (std::vector<std::string> { "宏达五金", "远方供应" }));
    const Json& h = r.data()["items"][0];
    EXPECT_EQ(JsonStr(h, "bill_count"), "3");
    EXPECT_TRUE(h["in_total"].is_number());
    EXPECT_EQ(JsonStr(h, "in_total"), "150.5");
    EXPECT_EQ(JsonStr(h, "out_total"), "20");
    EXPECT_EQ(JsonStr(h, "net_total"), "130.5");
    EXPECT_EQ(JsonStr(r.data()["items"][1], "net_total"), "10");
    EXPECT_EQ(JsonStr(r.data(), "total"), "2");
    EXPECT_EQ(JsonStr(r.data()["sum"], "in_total"), "160.5");
    EXPECT_EQ(JsonStr(r.data()["sum"], "out_total"), "20");
    EXPECT_EQ(JsonStr(r.data()["sum"], "net_total"), "140.5");

    struct Case
    {
        const char* what;
        std::string sdate, edate, keyword;
        std::vector<std::string> names;
        const char* firstCount; // bills of the first company
    };
    // An invalid start date drops that bound, so the February bill counts and 宏达五金 shows 4 bills,
    // the same as with no bounds. A start date after the end date matches nothing.
    const std::vector<Case> cases = {
        { "company name", "2024-03-01", "2024-03-31", " 远方 ", { "远方供应" }, "1" },
        // A company found by one bill's number still counts all its bills of the period.
        { "bill number", "2024-03-01", "2024-03-31", "HD-2", { "宏达五金" }, "3" },
        { "number outside the period", "2024-03-01", "2024-03-31", "CG-HD-0", {}, "" },
        { "sales number on the purchase side", "2024-03-01", "2024-03-31", "XS-HD", {}, "" },
        { "a bad bound is not applied", "2024-02-30", "2024-03-31", "宏达", { "宏达五金" }, "4" },
        { "no bounds", "", "", "宏达", { "宏达五金" }, "4" },
        { "one day", "2024-03-05", "2024-03-05", "", { "远方供应" }, "1" },
        { "reversed bounds", "2024-03-31", "2024-03-01", "", {}, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvt::ApiClient::Result q = summary("cg", c.sdate, c.edate, c.keyword);
        ASSERT_EQ(q.ret(), "200") << q.text;
        EXPECT_EQ(Names(q), c.names);
        if (!c.names.empty()) {
            EXPECT_EQ(JsonStr(q.data()["items"][0], "bill_count"), c.firstCount);
        }
    }

    // The xs side sees only the sales bill, 1 x 300, reported under in_total.
    qvt::ApiClient::Result xs = summary("xs", "2024-03-01", "2024-03-31");
    ASSERT_EQ(Names(xs), (std::vector<std::string> { "华东商贸" }));
    EXPECT_EQ(JsonStr(xs.data()["items"][0], "in_total"), "300");
}

TEST_F(Reconcile, DetailListsTheCompanysBillsReturnsNegative)
{
    // The padded name is trimmed and echoed back without spaces; total is the net 130.5.
    qvt::ApiClient::Result r = detail("cg", " 宏达五金 ", "2024-03-01", "2024-03-31");
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(JsonStr(r.data(), "company_name"), "宏达五金");
    EXPECT_EQ(JsonStr(r.data(), "total"), "130.5");
    const Json& items = r.data()["items"];
    ASSERT_EQ(items.size(), 3u);
    struct Want
    {
        const char* no;
        const char* date;
        const char* typeName;
        const char* qty;
        const char* total;
        const char* net;
    };
    // A return row shows a negative qty and net but a positive total.
    const Want want[] = {
        { "CG-HD-1", "2024-03-01", "采购入库", "10", "100", "100" },
        { "CG-HD-2", "2024-03-09", "采购入库", "5", "50.5", "50.5" },
        { "CG-HD-3", "2024-03-10", "采购退货", "-2", "20", "-20" },
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].no);
        EXPECT_EQ(JsonStr(items[i], "bill_no"), want[i].no);
        EXPECT_EQ(JsonStr(items[i], "bill_date"), want[i].date);
        EXPECT_EQ(JsonStr(items[i], "bill_type_name"), want[i].typeName);
        EXPECT_EQ(JsonStr(items[i], "qty"), want[i].qty);
        EXPECT_EQ(JsonStr(items[i], "total"), want[i].total);
        EXPECT_EQ(JsonStr(items[i], "net"), want[i].net);
        EXPECT_EQ(JsonStr(items[i], "status"), "1");
        EXPECT_FALSE(JsonStr(items[i], "remark").empty());
        EXPECT_FALSE(JsonStr(items[i], "bill_uid").empty());
    }

    // The other side, a name that is only part of one, and another period find nothing.
    for (const auto& [type, company, sdate] : std::vector<std::tuple<std::string, std::string, std::string>> {
             { "xs", "宏达五金", "2024-03-01" }, { "cg", "宏达", "2024-03-01" }, { "cg", "宏达五金", "2024-04-01" } }) {
        qvt::ApiClient::Result q = detail(type, company, sdate, "2024-04-30");
        ASSERT_EQ(q.ret(), "200") << q.text;
        EXPECT_TRUE(q.data()["items"].is_array());
        EXPECT_TRUE(q.data()["items"].empty());
        EXPECT_EQ(JsonStr(q.data(), "total"), "0");
    }
}

TEST_F(Reconcile, PagingTwentyOneCompanies)
{
    // Nineteen more suppliers, with nets of 1 to 19, all dated 2024-03-03, which makes 21
    // companies in March.
    for (int i = 1; i <= 19; ++i)
        bill("in", "供应商" + std::to_string(100 + i), 1, i, "2024-03-03");
    // 21 companies in March; the smallest net is the last one.
    qvt::ApiClient::Result p1 = summary("cg", "2024-03-01", "2024-03-31", "", 1, 20);
    ASSERT_EQ(p1.ret(), "200") << p1.text;
    EXPECT_EQ(p1.data()["items"].size(), 20u);
    EXPECT_EQ(JsonStr(p1.data(), "total"), "21");
    // 1 + ... + 19 = 190, so the sum is 140.5 + 190 = 330.5; it covers all 21 companies although
    // the page holds 20.
    EXPECT_EQ(JsonStr(p1.data()["sum"], "net_total"), "330.5"); // 140.5 + 1 + ... + 19
    qvt::ApiClient::Result p2 = summary("cg", "2024-03-01", "2024-03-31", "", 2, 20);
    // The 21st row, 供应商101 with net 1, is the smallest, so it is the only row on page 2.
    EXPECT_EQ(Names(p2), (std::vector<std::string> { "供应商101" }));
    EXPECT_EQ(JsonStr(p2.data(), "total"), "21");
    // A page past the end is empty.
    EXPECT_TRUE(summary("cg", "2024-03-01", "2024-03-31", "", 3, 20).data()["items"].empty());
}

TEST_F(Reconcile, RightsBadInputAndTheLedgerWall)
{
    struct Case
    {
        const char* who;
        std::string token;
        bool cg, xs;
    };
    // buyer holds cg:view and seller holds xs:add, and each opens one side for both summary and
    // detail; finance's cw:view opens neither side.
    const Case cases[] = {
        { "buyer", buyer, true, false },
        { "seller", seller, false, true },
        { "finance", finance, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(summary("cg", "", "", "", 1, 20, c.token).ret(), c.cg ? "200" : "403");
        EXPECT_EQ(detail("cg", "宏达五金", "", "", c.token).ret(), c.cg ? "200" : "403");
        EXPECT_EQ(summary("xs", "", "", "", 1, 20, c.token).ret(), c.xs ? "200" : "403");
        EXPECT_EQ(detail("xs", "华东商贸", "", "", c.token).ret(), c.xs ? "200" : "403");
    }

    // dztype must be exactly cg or xs; bill types such as in or out are refused, and so is upper
    // case.
    for (const char* type : { "", "CG", "in", "out" }) {
        SCOPED_TRACE(type);
        EXPECT_EQ(summary(type, "", "").msg(), qvs::kMsgDzBadType);
        EXPECT_EQ(detail(type, "宏达五金", "", "").ret(), "400");
    }
    // A name made of spaces is blank after trimming, so it is refused.
    qvt::ApiClient::Result r = detail("cg", "   ", "", "");
    EXPECT_EQ(r.ret(), "400");
    EXPECT_EQ(r.msg(), qvs::kMsgDzNoCompany);

    // Ledger B sees its one bill only; ledger A never sees it.
    qvt::ApiClient::Result b = summary("cg", "", "", "", 1, 20, other);
    ASSERT_EQ(Names(b), (std::vector<std::string> { "宏达五金" }));
    EXPECT_EQ(JsonStr(b.data()["items"][0], "net_total"), "5000");
    EXPECT_EQ(detail("cg", "宏达五金", "", "", other).data()["items"].size(), 1u);
    // Ledger A over all dates: 100 + 50.5 - 20 + 999 = 1129.5, with ledger B's 5000 left out.
    EXPECT_EQ(JsonStr(detail("cg", "宏达五金", "", "").data(), "total"), "1129.5");
}

} // namespace
