/*
 * Starts a test server with two admin ledgers and members holding different rights, logs every
 * account in once per test, and keeps the tokens in fields. Tests then send actions through call,
 * or through page for keyword and paging requests. SetUp must run in its written order: members
 * need their admin, the client needs the server's url, and logins need the accounts.
 */
#pragma once
// Two ledgers for the base-data actions: "boss01" (ledger A) with members holding parts of the "jc" group
// and a sales clerk without it, and "other01" (ledger B).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/testserver.h"

namespace basesrv {

// Joins n copies of s; n of zero or below gives an empty string.
inline std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// One string per row of the reply's "items" array, in reply order, read with JsonStr under key.
inline std::vector<std::string> Column(const qvt::ApiClient::Result& r, const char* key)
{
    std::vector<std::string> out;
    for (const qv::Json& row : r.data()["items"])
        out.push_back(qv::JsonStr(row, key));
    return out;
}

class BaseDataServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "keeper01", "secret123", { "jc:view", "jc:add", "jc:edit" });
        server->createMember("boss01", "viewer01", "secret123", { "jc:view" });
        server->createMember("boss01", "remover1", "secret123", { "JC:DEL" });
        server->createMember("boss01", "sales01", "secret123", { "xs:view", "xs:add", "xs:edit", "xs:del" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        keeper = client->login("keeper01", "secret123");
        viewer = client->login("viewer01", "secret123");
        remover = client->login("remover1", "secret123");
        sales = client->login("sales01", "secret123");
        other = client->login("other01", "secret123");
        // A fatal failure here skips the test body, so no test runs with an empty token, meaning a
        // failed login.
        ASSERT_FALSE(
            boss.empty() || keeper.empty() || viewer.empty() || remover.empty() || sales.empty() || other.empty());
    }

    qvt::ApiClient::Result call(
        const std::string& action, const std::vector<std::string>& lines, const std::string& token)
    {
        return client->call(action, lines, token);
    }
    // The page request in the client's order.
    qvt::ApiClient::Result page(const std::string& action, const std::string& token, const std::string& keyword = "",
        int pageNo = 1, int perPage = 40)
    {
        // Defaults send "keyword=", "page=1", "perpage=40"; for example page("X", boss, "a", 3)
        // sends "keyword=a", "page=3", "perpage=40".
        return call(action,
            { "keyword=" + keyword, "page=" + std::to_string(pageNo), "perpage=" + std::to_string(perPage) }, token);
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    // Session tokens from the logins in SetUp, one per account, used as the last argument of call
    // and page.
    std::string boss, keeper, viewer, remover, sales, other;
};

} // namespace basesrv
