#pragma once
// The HTTP(S) front of the API: routes registered by path first, then POST bodies at any path go through
// HandleApiRequest and GET serves the static folder. The listener runs on threads of its own so the owner
// (main, a test) keeps control.
#include <map>
#include <memory>
#include <string>

#include "server/db/passwords.h"
#include "server/http/actiontable.h"
#include "server/http/context.h"
#include "server/http/httplistener.h"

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
    int idleSeconds = 20; // a connection without traffic, kept-alive ones included, is closed after this
    int headSeconds = 30; // a request's head must arrive in this time; its body at 16 KB/s at least
    // Behind a reverse proxy on this machine: the client's address is the last one of X-Forwarded-For.
    bool behindProxy = false;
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

    // An exact path served before the defaults, for any method ("GET", "POST"); register before start().
    void addRoute(const std::string& method, const std::string& path, HttpHandler handler);

    // Binds and starts serving; false with `error` set when the address or the TLS files fail.
    bool start(std::string& error);
    // Stops accepting, lets the requests in progress finish, then returns. Safe to call twice.
    void stop();
    bool running() const;
    int port() const { return m_port; }
    // Connections open now, for tests and benchmarks.
    size_t openConnections() const { return m_http ? m_http->openConnections() : 0; }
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
    std::unique_ptr<HttpListener> m_http;
    int m_port = 0;
};

} // namespace qvs
