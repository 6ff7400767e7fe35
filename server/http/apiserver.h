#pragma once
// The HTTP(S) front of the API: POST bodies at any path go through HandleApiRequest, GET serves the static
// folder. Runs on a thread of its own so the owner (main, a test) keeps control.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "server/db/passwords.h"
#include "server/http/actiontable.h"
#include "server/http/context.h"

namespace httplib {
class Server;
}

namespace qvs {

struct ServerConfig
{
    std::string host = "127.0.0.1";
    int port = 8848; // 0 takes any free port
    std::string dbPath = "data/ledger.db";
    std::string staticDir;
    std::string publicUrl; // written into QR pictures; empty: the listening address
    std::string tlsCert;
    std::string tlsKey;
    int threads = 32; // a keep-alive connection holds one thread while it stays open
    size_t payloadMaxBytes = 32u << 20; // print templates with pictures run to several MB
    int keepAliveSeconds = 5;
    size_t keepAliveMaxRequests = 1000;
    int readTimeoutSeconds = 20;
    PasswordCost passwordCost = PasswordCost::Interactive;
};

class ApiServer
{
public:
    // Opens the database (creating its folder) and brings its schema up to date; registers every action.
    // Throws std::exception when the database cannot be opened or migrated.
    explicit ApiServer(ServerConfig config);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Registered actions; tests may add their own before start().
    ActionTable& actions() { return m_actions; }
    ServerState& state() { return *m_state; }
    Database& database() { return m_state->db; }
    const ServerConfig& config() const { return m_config; }

    // Binds and starts serving; false with `error` set when the address or the TLS files fail.
    bool start(std::string& error);
    // Stops accepting, lets the requests in progress finish, then returns. Safe to call twice.
    void stop();
    bool running() const;
    int port() const { return m_port; }
    // "http://host:port" (https with TLS).
    std::string baseUrl() const;

private:
    void setupRoutes();

    ServerConfig m_config;
    std::unique_ptr<ServerState> m_state;
    ActionTable m_actions;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    std::atomic<int> m_listenFd { -1 };
    int m_port = 0;
};

} // namespace qvs
