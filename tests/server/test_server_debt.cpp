// Receivables and payables on the server ("s=Xbill.companyDebts") and the bill editor's previous debt
// ("s=Xbill.debt"): one rule over bills and settling journal entries, exact to the fen, following every save
// and delete, with filters, paging, rights, bad input and the ledger wall.
#include <algorithm>
#include <string>
#include <vector>

#include "server/actions/bills.h"
#include "server/actions/reconcile.h"
#include "test_server_debt_fixture.h"

namespace {

using debtsrv::DebtServer;
using qv::Json;
using qv::JsonStr;

class DebtRule : public DebtServer
{
protected:
    void SetUp() override
    {
        DebtServer::SetUp();
        // Supplier: bills 100 + 50.5 - 20 returned; paid 60, refunded 5 for the return.
        inA = bill("in", "宏达五金", 10, 10, "2024-03-01");
        bill("in", "宏达五金", 5, 10.1, "2024-03-09");
        bill("pr", "宏达五金", 2, 10, "2024-03-10");
        entry("2", "采购支出", "60", "宏达五金");
        entry("1", "采购退货", "5", "宏达五金");
        // Customer: 300 sold, 30 returned; 200 received, 10 refunded.
        outC = bill("out", "华东商贸", 30, 10, "2024-03-02");
        srC = bill("sr", "华东商贸", 3, 10, "2024-03-04");
        entry("1", "销售收入", "200", "华东商贸");
        entry("2", "销售退货", "10", "华东商贸");
        // Rent paid to the supplier settles nothing; a sales receipt from it is a credit on the sales side.
        entry("2", "房租", "999", "宏达五金");
        entry("1", "销售收入", "7", "宏达五金");
        // An entry naming nobody settles nothing.
        entry("1", "销售收入", "1000", "");
    }
    std::string inA, outC, srC;
};

TEST_F(DebtRule, CompanyDebtsSumBillsAndSettlingEntries)
{
    qvt::ApiClient::Result r = debts("in");
    ASSERT_EQ(r.ret(), "200") << r.text;
    ASSERT_EQ(Names(r), (std::vector<std::string> { "宏达五金" }));
    const Json& s = r.data()["items"][0];
    EXPECT_TRUE(s["doc_total"].is_number());
    EXPECT_EQ(JsonStr(s, "doc_total"), "130.5");
    EXPECT_EQ(JsonStr(s, "paid_total"), "55");
    EXPECT_EQ(JsonStr(s, "debt"), "75.5");
    EXPECT_EQ(JsonStr(s, "bill_date"), "2024-03-10");
    EXPECT_EQ(JsonStr(s, "bill_count"), "3");
    EXPECT_EQ(JsonStr(r.data(), "total"), "1");
    EXPECT_EQ(JsonStr(r.data(), "sum_debt"), "75.5");

    r = debts("out");
    ASSERT_EQ(r.ret(), "200") << r.text;
    // The largest debt first; a credit (negative) after.
    ASSERT_EQ(Names(r), (std::vector<std::string> { "华东商贸", "宏达五金" }));
    const Json& c = r.data()["items"][0];
    EXPECT_EQ(JsonStr(c, "doc_total"), "270");
    EXPECT_EQ(JsonStr(c, "paid_total"), "190");
    EXPECT_EQ(JsonStr(c, "debt"), "80");
    EXPECT_EQ(JsonStr(c, "bill_date"), "2024-03-04");
    EXPECT_EQ(JsonStr(c, "bill_count"), "2");
    const Json& credit = r.data()["items"][1];
    EXPECT_EQ(JsonStr(credit, "doc_total"), "0");
    EXPECT_EQ(JsonStr(credit, "debt"), "-7");
    EXPECT_EQ(JsonStr(credit, "bill_date"), "");
    EXPECT_EQ(JsonStr(credit, "bill_count"), "0");
    EXPECT_EQ(JsonStr(r.data(), "total"), "2");
    EXPECT_EQ(JsonStr(r.data(), "sum_doc"), "270");
    EXPECT_EQ(JsonStr(r.data(), "sum_paid"), "197");
    EXPECT_EQ(JsonStr(r.data(), "sum_debt"), "73");
}

TEST_F(DebtRule, BillDebtIsTheSameRuleInTheBillsDirection)
{
    struct Case
    {
        const char* company;
        const char* type;
        std::string uid;
        const char* debt; // in the bill's own direction
        const char* companyDebt; // as the debt pages show it
    };
    const Case cases[] = {
        { "华东商贸", "out", "", "80", "80" },
        // A return bill pays the other way: total + debt - paid stays right when the debt counts against it.
        { "华东商贸", "sr", "", "-80", "80" },
        { "宏达五金", "in", "", "75.5", "75.5" },
        { "宏达五金", "pr", "", "-75.5", "75.5" },
        // The bill being edited is left out: it is the editor's own total.
        { "华东商贸", "out", outC, "-220", "-220" },
        { "华东商贸", "sr", srC, "-110", "110" },
        { "宏达五金", "in", inA, "-24.5", "-24.5" },
        // Names match exactly, after trimming; nobody owes nothing.
        { "  华东商贸 ", "out", "", "80", "80" },
        { "华东", "out", "", "0", "0" },
        { "", "out", "", "0", "0" },
        { "新客户", "in", "", "0", "0" },
        // A uid that names no bill of the company leaves nothing out.
        { "华东商贸", "out", inA, "80", "80" },
        { "华东商贸", "out", "no-such-uid", "80", "80" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " " + c.type + " " + c.uid);
        qvt::ApiClient::Result r = billDebt(c.company, c.type, c.uid);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_TRUE(r.data()["debt"].is_number());
        EXPECT_EQ(JsonStr(r.data(), "debt"), c.debt);
        EXPECT_EQ(JsonStr(r.data(), "company_debt"), c.companyDebt);
    }
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "sr").data(), "direction"), "out");
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "pr").data(), "direction"), "in");
}

TEST_F(DebtRule, DebtsFollowEverySaveAndDelete)
{
    // Another payment, a deleted bill and a changed entry: the debt is worked out again at each request.
    const std::string id = entry("1", "销售收入", "30", "华东商贸");
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "out").data(), "debt"), "50");
    ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + srC }, boss).ret(), "200");
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "out").data(), "debt"), "80");
    ASSERT_EQ(client
                  ->call("Xjz.save",
                      { "id=" + id, "biz_date=2024-03-07", "io=1", "category=其他收入", "amount=30", "pay_method=cash",
                          "company_name=华东商贸", "remark=" },
                      boss)
                  .ret(),
        "200");
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "out").data(), "debt"), "110");
    ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + outC }, boss).ret(), "200");
    const qvt::ApiClient::Result r = debts("out");
    ASSERT_NE(Row(r, "华东商贸"), nullptr);
    EXPECT_EQ(JsonStr(*Row(r, "华东商贸"), "debt"), "-190");
    EXPECT_EQ(JsonStr(*Row(r, "华东商贸"), "bill_count"), "0");
}

TEST_F(DebtRule, AnotherLedgerIsInvisible)
{
    bill("out", "华东商贸", 1, 500, "2024-03-05", "", other);
    entry("1", "销售收入", "1", "华东商贸", other);
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "out").data(), "debt"), "80");
    // Its own bill's uid does not leave out anything of ledger A, and ledger A's uid nothing of B.
    EXPECT_EQ(JsonStr(billDebt("华东商贸", "out", outC, other).data(), "debt"), "499");
    qvt::ApiClient::Result r = debts("out", "", false, 1, 40, other);
    ASSERT_EQ(r.ret(), "200");
    ASSERT_EQ(Names(r), (std::vector<std::string> { "华东商贸" }));
    EXPECT_EQ(JsonStr(r.data()["items"][0], "debt"), "499");
    EXPECT_EQ(JsonStr(debts("in", "", false, 1, 40, other).data(), "total"), "0");
}

class DebtList : public DebtServer
{
};

TEST_F(DebtList, OnlyDebtKeywordAndPaging)
{
    // Settled to the fen: 3 x 0.1 sold, three receipts of 0.1.
    bill("out", "零头商行", 3, 0.1);
    for (int i = 0; i < 3; ++i)
        entry("1", "销售收入", "0.1", "零头商行");
    bill("out", "华东商贸", 1, 300);
    bill("out", "华南商贸", 1, 200);
    bill("out", "100%_公司", 1, 100);
    entry("1", "销售收入", "150", "100%_公司"); // holds a credit of 50

    qvt::ApiClient::Result all = debts("out");
    ASSERT_EQ(all.ret(), "200") << all.text;
    EXPECT_EQ(Names(all), (std::vector<std::string> { "华东商贸", "华南商贸", "零头商行", "100%_公司" }));
    EXPECT_EQ(JsonStr(*Row(all, "零头商行"), "debt"), "0");

    qvt::ApiClient::Result only = debts("out", "", true);
    EXPECT_EQ(Names(only), (std::vector<std::string> { "华东商贸", "华南商贸", "100%_公司" }));
    EXPECT_EQ(JsonStr(only.data(), "total"), "3");
    EXPECT_EQ(JsonStr(only.data(), "sum_doc"), "600");
    EXPECT_EQ(JsonStr(only.data(), "sum_paid"), "150");
    EXPECT_EQ(JsonStr(only.data(), "sum_debt"), "450");

    struct Case
    {
        std::string keyword;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        { "商", { "华东商贸", "华南商贸", "零头商行" } },
        { " 华南 ", { "华南商贸" } },
        { "%", { "100%_公司" } }, // taken literally
        { "_", { "100%_公司" } },
        { "无此单位", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        qvt::ApiClient::Result r = debts("out", c.keyword);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(Names(r), c.names);
        EXPECT_EQ(JsonStr(r.data(), "total"), std::to_string(c.names.size()));
    }

    // Page 2 of 1 per page; the sums still cover every match.
    qvt::ApiClient::Result p2 = debts("out", "", true, 2, 1);
    EXPECT_EQ(Names(p2), (std::vector<std::string> { "华南商贸" }));
    EXPECT_EQ(JsonStr(p2.data(), "total"), "3");
    EXPECT_EQ(JsonStr(p2.data(), "sum_debt"), "450");
    EXPECT_TRUE(debts("out", "", true, 9, 1).data()["items"].empty());
}

TEST_F(DebtList, BadInputAndPagingBounds)
{
    bill("in", "宏达五金", 1, 10);
    for (const char* type : { "IN", "", "cg", "pr", "in " }) {
        SCOPED_TRACE(type);
        qvt::ApiClient::Result r = debts(type);
        if (std::string(type) == "in ") { // trimmed like every other value
            EXPECT_EQ(r.ret(), "200");
            continue;
        }
        EXPECT_EQ(r.ret(), "400");
        EXPECT_EQ(r.msg(), qvs::kMsgDebtBadType);
    }
    for (const char* type : { "", "OUT", "x" }) {
        qvt::ApiClient::Result r = billDebt("宏达五金", type);
        EXPECT_EQ(r.ret(), "400");
        EXPECT_EQ(r.msg(), qvs::kMsgBadBillType);
    }
    struct Paging
    {
        const char* page;
        const char* perPage;
        const char* wantPage;
        const char* wantPerPage;
    };
    const Paging paging[] = {
        { "abc", "x", "1", "40" },
        { "-3", "0", "1", "40" },
        { "2", "100000", "2", "1000" },
    };
    for (const Paging& p : paging) {
        qvt::ApiClient::Result r = client->call("Xbill.companyDebts",
            { "type=in", "keyword=", "only_debt=0", std::string("page=") + p.page,
                std::string("perpage=") + p.perPage },
            boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(JsonStr(r.data(), "page"), p.wantPage);
        EXPECT_EQ(JsonStr(r.data(), "perpage"), p.wantPerPage);
    }
}

TEST_F(DebtList, RightsAsTheClientChecksThem)
{
    struct Case
    {
        std::string who;
        std::string token;
        bool debts; // the finance pages
        std::vector<std::string> billTypes; // the editor's debt query, by the bill's group
    };
    const std::vector<Case> cases = {
        { "boss", boss, true, { "in", "pr", "out", "sr" } },
        { "finance", finance, true, {} },
        { "buyer", buyer, false, { "in", "pr" } },
        { "seller", seller, false, { "out", "sr" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        for (const char* type : { "in", "out" }) {
            qvt::ApiClient::Result r = debts(type, "", false, 1, 40, c.token);
            EXPECT_EQ(r.ret(), c.debts ? "200" : "403");
        }
        for (const char* type : { "in", "pr", "out", "sr" }) {
            const bool allowed
                = std::find(c.billTypes.begin(), c.billTypes.end(), std::string(type)) != c.billTypes.end();
            qvt::ApiClient::Result r = billDebt("宏达五金", type, "", c.token);
            EXPECT_EQ(r.ret(), allowed ? "200" : "403") << type;
            if (!allowed) {
                EXPECT_EQ(r.msg(), "无权限操作，请联系账本管理员");
            }
        }
    }
}

} // namespace
