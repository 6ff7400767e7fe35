#pragma once
// The real API server in this process on 127.0.0.1 (a free port) with a fresh database in a temporary
// folder, and a small signing client for server tests. No Qt.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/http/apiserver.h"

namespace qvt {

struct TestServerOptions
{
    // HTTPS with a self-signed certificate made for the run (clients must not verify it).
    bool tls = false;
    // Folder served by GET; empty serves the repository's server/static.
    std::string staticDir;
    // The address written into QR pictures; empty: the server's own.
    std::string publicUrl;
    // Accounts made by createAdmin/createMember use this cost; Minimal keeps fixtures fast.
    qvs::PasswordCost passwordCost = qvs::PasswordCost::Minimal;
    // Extra actions registered before the server starts (test doubles of later actions).
    std::function<void(qvs::ActionTable&)> addActions;
    int threads = 16;
    size_t maxConnections = 1000;
    int headSeconds = 30;
    bool behindProxy = false;
    // Last changes to the server's configuration before it is made (limits, budgets).
    std::function<void(qvs::ServerConfig&)> configure;
};

class TestServer
{
public:
    explicit TestServer(TestServerOptions options = {});
    ~TestServer(); // stops the server and removes the folder
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string url() const; // "http://127.0.0.1:PORT" (https with tls)
    int port() const;
    const std::string& dir() const { return m_dir; }
    std::string dbPath() const;

    qvs::ApiServer& server() { return *m_server; }
    qvs::Database& database() { return m_server->database(); }

    // A ledger administrator with every right; gives the user id. Throws when the name is taken.
    std::int64_t createAdmin(const std::string& user, const std::string& password);
    // A member of `adminUser`'s ledger holding `permissions`; gives the user id.
    std::int64_t createMember(const std::string& adminUser, const std::string& user, const std::string& password,
        const std::vector<std::string>& permissions, const std::string& nickname = {});
    std::int64_t ledgerOf(const std::string& user);

    // SQL through the writer connection (fixtures, faults).
    void exec(const std::string& sql);
    // Every row of a query, each column as text (NULL as "").
    std::vector<std::vector<std::string>> query(const std::string& sql);
    // First column of the first row, "" when there is none.
    std::string queryValue(const std::string& sql);

    // Stops serving now (the destructor does it too); the database stays readable.
    void stop();
    // Stops the server and starts a new one on the same database file, as after a restart of the process;
    // it listens on another port (url() changes), tokens stay valid.
    void restart();

private:
    std::string m_dir;
    std::unique_ptr<qvs::ApiServer> m_server;
    qvs::PasswordCost m_cost;
    std::function<void(qvs::ActionTable&)> m_addActions;
    void startServer(const qvs::ServerConfig& config);
};

// Signs and posts parameter lists the way the client's request layer does.
class ApiClient
{
public:
    explicit ApiClient(std::string baseUrl);

    struct Result
    {
        int status = 0; // HTTP status; 0 when the request failed
        std::string text; // the body as received
        bool isJson = false;
        qv::Json json; // parsed body when isJson
        std::string ret() const { return qv::JsonStr(json, "ret"); }
        std::string msg() const { return qv::JsonStr(json, "msg"); }
        const qv::Json& data() const;
    };

    // Appends "sign=" (the shared signing routine) and posts the form body.
    Result post(const std::vector<std::string>& lines);
    Result postUnsigned(const std::vector<std::string>& lines);
    Result postBody(
        const std::string& body, const std::string& contentType = "application/x-www-form-urlencoded; charset=UTF-8");
    Result get(const std::string& path);

    // "s=Xkuser.login" with the client's lines; gives the token, "" when refused.
    std::string login(const std::string& user, const std::string& password, Result* reply = nullptr);
    // An action after sign-in: "s=", the given lines, "token=", "t=", "r=", then "sign=".
    Result call(const std::string& action, const std::vector<std::string>& lines, const std::string& token);

private:
    Result finish(int status, std::string body);
    std::string m_url;
};

} // namespace qvt
