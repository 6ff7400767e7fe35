/*
 * Gives each debt and reconciliation test a server of its own, seeded with accounts, plus helpers
 * that build the client's request lines. SetUp creates the server, then the client on its url,
 * then logs every account in and keeps the tokens; every helper needs that done first. bill and
 * entry save data and return the new uid or id from the reply, while debts, billDebt, summary and
 * detail return the raw Result for the test to check. Each helper posts with the boss token unless
 * a token is passed, so passing other works in ledger B. Row and Names read the items array of a
 * list reply.
 */
#pragma once
// A fresh server with two ledgers for the debt and reconciliation tests: "boss01" (ledger A) with members
// holding finance, purchase or sales rights only, and "other01" (ledger B). Bills and journal entries are
// made through the real save actions, with the client's parameter lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/testserver.h"

namespace debtsrv {

using qv::Json;

// Derived fixtures call DebtServer::SetUp first and then add their own bills and entries, because
// the client and tokens exist only after it.
class DebtServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        // The three members get one right each (cw:view, cg:view or xs:add), so the rights tests
        // can tell which group of actions each right opens.
        server->createMember("boss01", "finance01", "secret123", { "cw:view" });
        server->createMember("boss01", "buyer01", "secret123", { "cg:view" });
        server->createMember("boss01", "seller01", "secret123", { "xs:add" });
        // A second admin gives a second ledger, used to show that neither ledger sees the other's
        // bills or entries.
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        finance = client->login("finance01", "secret123");
        buyer = client->login("buyer01", "secret123");
        seller = client->login("seller01", "secret123");
        other = client->login("other01", "secret123");
        // A failed login leaves its token empty; the fatal assert keeps the test body from running
        // with a missing account.
        ASSERT_FALSE(boss.empty() || finance.empty() || buyer.empty() || seller.empty() || other.empty());
    }

    // A bill of one line (qty x price) as the editor saves it; gives its uid.
    std::string bill(const std::string& type, const std::string& company, double qty, double price,
        const std::string& date = "2024-03-05", const std::string& billNo = "", const std::string& token = "")
    {
        // The line's amount is sent as 0, and the tests expect bill totals of qty x price, for
        // example 5 x 10.1 = 50.5.
        const Json items = Json::array({ Json { { "goods_id", 0 }, { "code", "A1" }, { "name", "螺丝" }, { "spec", "" },
            { "unit", "个" }, { "price", price }, { "qty", qty }, { "amount", 0 }, { "remark", "" } } });
        qvt::ApiClient::Result r = client->call("Xbill.save",
            { "bill_uid=", "type=" + type, "bill_no=" + billNo, "bill_date=" + date, "company_name=" + company,
                "receiver=", "tel=", "address=", "salesman=", "remark=备注" + type,
                "ext1=", "ext2=", "ext3=", "ext4=", "ext5=", "items=" + qv::DumpJson(items) },
            token.empty() ? boss : token);
        // EXPECT rather than ASSERT, so a failed save still returns, with an empty uid.
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "bill_uid");
    }
    // A journal entry: io "1" income, "2" expense.
    std::string entry(const std::string& io, const std::string& category, const std::string& amount,
        const std::string& company, const std::string& token = "")
    {
        qvt::ApiClient::Result r = client->call("Xjz.save",
            { "id=0", "biz_date=2024-03-06", "io=" + io, "category=" + category, "amount=" + amount, "pay_method=cash",
                "company_name=" + company, "remark=" },
            token.empty() ? boss : token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "id");
    }

    // The client's request lines.
    qvt::ApiClient::Result debts(const std::string& type, const std::string& keyword = "", bool onlyDebt = false,
        int page = 1, int perPage = 40, const std::string& token = "")
    {
        // only_debt goes as 1 or 0, and page and perpage go as decimal text.
        return client->call("Xbill.companyDebts",
            { "type=" + type, "keyword=" + keyword, std::string("only_debt=") + (onlyDebt ? "1" : "0"),
                "page=" + std::to_string(page), "perpage=" + std::to_string(perPage) },
            token.empty() ? boss : token);
    }
    qvt::ApiClient::Result billDebt(
        const std::string& company, const std::string& type, const std::string& uid = "", const std::string& token = "")
    {
        // An empty uid leaves no bill out of the debt.
        return client->call("Xbill.debt", { "company_name=" + company, "type=" + type, "bill_uid=" + uid },
            token.empty() ? boss : token);
    }
    qvt::ApiClient::Result summary(const std::string& dztype, const std::string& sdate, const std::string& edate,
        const std::string& keyword = "", int page = 1, int perPage = 20, const std::string& token = "")
    {
        return client->call("Xdz.summary",
            { "dztype=" + dztype, "sdate=" + sdate, "edate=" + edate, "keyword=" + keyword,
                "page=" + std::to_string(page), "perpage=" + std::to_string(perPage) },
            token.empty() ? boss : token);
    }
    qvt::ApiClient::Result detail(const std::string& dztype, const std::string& company, const std::string& sdate,
        const std::string& edate, const std::string& token = "")
    {
        return client->call("Xdz.detail",
            { "dztype=" + dztype, "company_name=" + company, "sdate=" + sdate, "edate=" + edate },
            token.empty() ? boss : token);
    }

    // The row of `company` in a list reply; null when it is not listed.
    static const Json* Row(const qvt::ApiClient::Result& r, const std::string& company)
    {
        // The pointer points into r's data, so it is valid only while r is alive.
        for (const Json& row : r.data()["items"])
            if (qv::JsonStr(row, "company_name") == company)
                return &row;
        return nullptr;
    }
    static std::vector<std::string> Names(const qvt::ApiClient::Result& r)
    {
        // Names keep the reply's order, so tests can check the server's sorting.
        std::vector<std::string> out;
        for (const Json& row : r.data()["items"])
            out.push_back(qv::JsonStr(row, "company_name"));
        return out;
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, finance, buyer, seller, other;
};

} // namespace debtsrv
