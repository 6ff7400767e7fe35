#pragma once
// The HTTP(S) front of the API: routes registered by path first, then POST bodies at any path go through
// HandleApiRequest and GET serves the static folder. The listener runs on threads of its own so the owner
// (main, a test) keeps control.
#include <map>
#include <memory>
#include <string>

#include "server/db/passwords.h"
#include "server/db/searchprep.h"
#include "server/http/actiontable.h"
#include "server/http/context.h"
#include "server/http/httplistener.h"
#include "server/http/memorybudget.h"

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
    int threads = 32; // workers for whole requests; open connections hold none
    size_t payloadMaxBytes = 32u << 20; // print templates with pictures run to several MB
    size_t maxConnections = 1000;
    // Log pages at which the write-ahead log starts over under steady writes (tests set less).
    int logRestartPages = Database::kRestartPages;
    // Connections one client address (IPv6: one /64 network) may hold; not applied with `behindProxy`,
    // where every connection comes from the proxy.
    size_t connectionsPerAddress = 100;
    // Near the connection cap, idle kept-alive connections are closed to make room before anyone is refused.
    bool evictIdleWhenFull = true;
    // Memory for request bodies being read, and for the work of large requests with the replies waiting to be
    // sent; beyond them a request is refused with "服务器繁忙，请稍后再试". 0: not bounded.
    size_t bodyBudgetBytes = 128u << 20;
    size_t workBudgetBytes = 192u << 20;
    int idleSeconds = 20; // a connection without traffic, kept-alive ones included, is closed after this
    int headSeconds = 30; // a request's head must arrive in this time
    // Near the connection cap: a head must arrive in this time, and a connection that has waited this long for
    // its first head may be closed for a newcomer of a smaller address.
    int busyHeadSeconds = 5;
    int freshGraceMs = 1000;
    int bodyGraceSeconds = 10; // a body gets this long, then must keep coming at 16 KB/s on average
    // Behind a reverse proxy on this machine: the client's address is the last one of X-Forwarded-For.
    bool behindProxy = false;
    PasswordCost passwordCost = PasswordCost::Interactive;
    // How long start() waits for the memory of keyword search to be read before it listens; the rest is read
    // while the server answers.
    int prepareSearchMs = 5000;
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

    // An exact path served before the defaults, for any method ("GET", "POST"); register before start().
    void addRoute(const std::string& method, const std::string& path, HttpHandler handler);

    // Reads what keyword search keeps in memory (waiting up to `prepareSearchMs` for it), binds and starts
    // serving; false with `error` set when the address or the TLS files fail.
    bool start(std::string& error);
    // The reading of keyword search's memory begun by start(); nothing before start() and after stop().
    const SearchPreparation* searchPreparation() const { return m_searchPrep.get(); }
    // Stops accepting, lets the requests in progress finish, then returns. Safe to call twice.
    void stop();
    bool running() const;
    int port() const { return m_port; }
    // Connections open now, for tests and benchmarks.
    size_t openConnections() const { return m_http ? m_http->openConnections() : 0; }
    // Connections open now from one address, as its share counts them.
    size_t openConnectionsFrom(const std::string& address) const
    {
        return m_http ? m_http->openConnectionsFrom(address) : 0;
    }
    // Bytes held now in the body and work budgets.
    size_t bodyBytesHeld() const { return m_bodyBudget.held(); }
    size_t workBytesHeld() const { return m_workBudget.held(); }
    // "http://host:port" (https with TLS).
    std::string baseUrl() const;

    // The address the per-address limits count: the peer, or behind a proxy the one it forwarded.
    std::string clientAddress(const HttpRequest& req) const;

private:
    HttpResponse dispatch(const HttpRequest& req);
    HttpResponse serveApi(const HttpRequest& req);
    HttpResponse serveStatic(const HttpRequest& req);
    HttpResponse serveWxConfirm(const HttpRequest& req);

    ServerConfig m_config;
    std::unique_ptr<ServerState> m_state;
    ActionTable m_actions;
    std::map<std::string, HttpHandler> m_routes; // "METHOD /path"
    // Before the listener, which counts in them until it is gone.
    MemoryBudget m_bodyBudget;
    MemoryBudget m_workBudget;
    std::unique_ptr<HttpListener> m_http;
    int m_port = 0;
    std::unique_ptr<SearchPreparation> m_searchPrep; // from start() until stop()
};

} // namespace qvs
