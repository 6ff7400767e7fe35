/*
 * Gives the bill tests a fresh test server with two ledgers, logged-in tokens, and helpers to send
 * and inspect bills. BillForm holds a bill header with defaults and turns it, with its items JSON,
 * into the parameter lines that save() posts to "Xbill.save". detail() and newNo() wrap two
 * further bill actions. addGoods() and addCompany() write rows straight into a ledger's tables by
 * SQL, so a test can prepare data without going through the actions. Every helper relies on server
 * and client, which only SetUp() creates.
 */
#pragma once
// Two ledgers on a fresh server: "boss01" (ledger A) with a sales clerk and a member without rights,
// "other01" (ledger B); helpers that save a bill with the client's parameter lines and add goods and
// companies by SQL.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/testserver.h"

namespace billsrv {

// Returns the local date as eight digits, for example 20240305. localtime_r fills the local tm
// rather than shared static storage.
inline std::string Today()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    // 16 bytes hold the 8 digits and the terminator with room to spare.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

inline qv::Json Line(const std::string& code, const std::string& name, double qty, double price)
{
    // goods_id and amount are left at 0 and every text field is empty. Only code, name, qty and
    // price vary.
    return qv::Json { { "goods_id", 0.0 }, { "code", code }, { "name", name }, { "spec", "" }, { "unit", "" },
        { "price", price }, { "qty", qty }, { "amount", 0.0 }, { "remark", "" }, { "ext1", "" }, { "ext2", "" },
        { "ext3", "" }, { "ext4", "" }, { "ext5", "" } };
}

// The header of a bill as the editor sends it; tests change what they need.
struct BillForm
{
    // An empty uid or billNo is still sent, as an empty parameter.
    std::string uid;
    std::string type = "out";
    std::string billNo;
    std::string date = "2024-03-05";
    std::string company = "华东商贸";
    std::string receiver = "张三";
    std::string tel = "13800000000";
    std::string address = "上海市";
    std::string salesman = "李四";
    std::string remark = "备注";
    // Sent as ext1 to ext5 in this order.
    std::string ext[5] = { "", "", "", "", "" };
    // Raw JSON text of the item array, posted unchanged.
    std::string items = "[]";
    bool autoGoods = false;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> l = { "bill_uid=" + uid, "type=" + type, "bill_no=" + billNo, "bill_date=" + date,
            "company_name=" + company, "receiver=" + receiver, "tel=" + tel, "address=" + address,
            "salesman=" + salesman, "remark=" + remark };
        for (int i = 0; i < 5; ++i)
            l.push_back("ext" + std::to_string(i + 1) + "=" + ext[i]);
        l.push_back("items=" + items);
        // auto_goods is added only when set; otherwise the parameter is absent.
        if (autoGoods)
            l.push_back("auto_goods=1");
        return l;
    }
};

class BillServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        // clerk01 holds view, add and edit on xs; adder01 holds only add; nobody01 holds nothing.
        // other01 administers a separate ledger.
        server->createMember("boss01", "clerk01", "secret123", { "xs:view", "xs:add", "xs:edit" }, "小王");
        server->createMember("boss01", "adder01", "secret123", { "xs:add" });
        server->createMember("boss01", "nobody01", "secret123", {});
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        clerk = client->login("clerk01", "secret123");
        adder = client->login("adder01", "secret123");
        nobody = client->login("nobody01", "secret123");
        other = client->login("other01", "secret123");
        // Any failed login stops the test here, before later calls run with an empty token.
        ASSERT_FALSE(boss.empty() || clerk.empty() || adder.empty() || nobody.empty() || other.empty());
        ledgerA = server->ledgerOf("boss01");
        ledgerB = server->ledgerOf("other01");
    }

    qvt::ApiClient::Result save(const BillForm& f, const std::string& token)
    {
        return client->call("Xbill.save", f.lines(), token);
    }
    qvt::ApiClient::Result detail(const std::string& uid, const std::string& token)
    {
        return client->call("Xbill.detail", { "bill_uid=" + uid }, token);
    }
    qvt::ApiClient::Result newNo(const std::string& type, const std::string& token)
    {
        return client->call("Xbill.newNo", { "type=" + type }, token);
    }
    // Saves and expects success; gives the new bill's uid.
    std::string saveOk(const BillForm& f, const std::string& token)
    {
        qvt::ApiClient::Result r = save(f, token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "bill_uid");
    }

    // Numbers pass through std::to_string, so 12.5 is written as 12.500000. created_at and
    // updated_at are set to 0.
    std::int64_t addGoods(std::int64_t ledger, const std::string& code, const std::string& name,
        const std::string& spec = "", const std::string& unit = "", double cost = 0, double sale = 0)
    {
        server->exec("INSERT INTO goods (ledger_id, code, name, spec, unit, cost_price, sale_price, created_at, "
                     "updated_at) VALUES ("
            + std::to_string(ledger) + ", '" + code + "', '" + name + "', '" + spec + "', '" + unit + "', "
            + std::to_string(cost) + ", " + std::to_string(sale) + ", 0, 0)");
        // Takes the largest id in goods as the new row's id.
        return std::stoll(server->queryValue("SELECT max(id) FROM goods"));
    }
    void addCompany(std::int64_t ledger, const std::string& name, const std::string& contact, const std::string& phone,
        const std::string& address)
    {
        server->exec("INSERT INTO companies (ledger_id, name, contact, phone, address, created_at, updated_at) "
                     "VALUES ("
            + std::to_string(ledger) + ", '" + name + "', '" + contact + "', '" + phone + "', '" + address
            + "', 0, 0)");
    }
    // The table name is appended to the SQL text, as in count("goods").
    std::string count(const std::string& table) { return server->queryValue("SELECT count(*) FROM " + table); }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, clerk, adder, nobody, other;
    // Ledger ids of boss01 and other01, read once in SetUp for the SQL helpers.
    std::int64_t ledgerA = 0, ledgerB = 0;
};

} // namespace billsrv
