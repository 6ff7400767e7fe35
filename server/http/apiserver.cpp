#include "server/http/apiserver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/actions/actions.h"
#include "server/actions/wxlogin.h"
#include "server/http/pipeline.h"
#include "server/http/staticfiles.h"

namespace qvs {

namespace {

HttpResponse Envelope(const Reply& r, int status = 200)
{
    HttpResponse res;
    res.status = status;
    if (r.dataText) {
        // A kept text (a large reply made once for many readers) goes out as it is, not copied per request.
        ReplyPieces p = ReplyTextPieces(r);
        res.body = std::move(p.head);
        res.kept = std::move(p.data);
        res.tail = std::move(p.tail);
    } else {
        res.body = ReplyText(r);
    }
    return res;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ApiServer::ApiServer(ServerConfig config)
    : m_config(std::move(config))
    , m_bodyBudget(m_config.bodyBudgetBytes)
    , m_workBudget(m_config.workBudgetBytes)
{
    InitCrypto();
    std::filesystem::path dbFile(m_config.dbPath);
    if (dbFile.has_parent_path())
        std::filesystem::create_directories(dbFile.parent_path());
    m_state = std::make_unique<ServerState>(m_config.dbPath, m_config.logRestartPages);
    m_state->passwordCost = m_config.passwordCost;
    m_state->db.migrate();
    RegisterAllActions(m_actions);
    // The QR sign-in's confirmation page, opened on a phone.
    for (const char* method : { "GET", "POST" })
        addRoute(method, kWxConfirmPath, [this](const HttpRequest& req) { return serveWxConfirm(req); });
}

ApiServer::~ApiServer()
{
    stop();
}

void ApiServer::addRoute(const std::string& method, const std::string& path, HttpHandler handler)
{
    m_routes[method + " " + path] = std::move(handler);
}

bool ApiServer::start(std::string& error)
{
    if (m_http) {
        error = "the server is already started";
        return false;
    }
    std::string cert;
    std::string key;
    if (!m_config.tlsCert.empty()) {
        cert = ReadTextFile(m_config.tlsCert);
        key = ReadTextFile(m_config.tlsKey);
        if (cert.empty() || key.empty()) {
            error = "cannot load the TLS certificate \"" + m_config.tlsCert + "\" or key \"" + m_config.tlsKey + "\"";
            return false;
        }
    }
    HttpLimits limits;
    limits.maxBodyBytes = m_config.payloadMaxBytes;
    limits.hardBodyBytes = m_config.payloadMaxBytes * 2;
    limits.maxConnections = m_config.maxConnections;
    limits.idleSeconds = m_config.idleSeconds;
    limits.headSeconds = m_config.headSeconds;
    limits.threads = std::max(1, m_config.threads);
    // Behind the proxy every connection comes from the proxy's address: a share would cap the proxy, and the
    // forwarded address is only known per request, never per connection. The proxy limits its clients.
    limits.perAddressConnections = m_config.behindProxy ? 0 : m_config.connectionsPerAddress;
    limits.evictIdle = m_config.evictIdleWhenFull;
    limits.behindProxy = m_config.behindProxy;
    limits.busyHeadSeconds = m_config.busyHeadSeconds;
    limits.freshGraceMs = m_config.freshGraceMs;
    limits.bodyGraceSeconds = m_config.bodyGraceSeconds;
    limits.bodyBudget = &m_bodyBudget;
    limits.replyBudget = &m_workBudget;
    // The first search of each list after a start should cost what any other does: its memory is read first (the
    // largest ledgers first; what is not done in time goes on while the server answers).
    m_searchPrep = std::make_unique<SearchPreparation>(m_state->db);
    m_searchPrep->waitFor(std::chrono::milliseconds(std::max(0, m_config.prepareSearchMs)));
    auto http = std::make_unique<HttpListener>(limits, [this](const HttpRequest& req) { return dispatch(req); });
    if (!http->start(m_config.host, m_config.port, cert, key, error)) {
        if (!cert.empty() && error.find("TLS") != std::string::npos)
            error = "cannot load the TLS certificate \"" + m_config.tlsCert + "\" or key \"" + m_config.tlsKey + "\"";
        return false;
    }
    m_port = http->port();
    m_http = std::move(http);
    SetPublicAddress(*m_state, m_config.publicUrl, baseUrl(), m_config.staticDir);
    return true;
}

std::string ApiServer::clientAddress(const HttpRequest& req) const
{
    return ClientAddressOf(req, m_config.behindProxy);
}

HttpResponse ApiServer::dispatch(const HttpRequest& req)
{
    auto it = m_routes.find(req.method + " " + req.path);
    if (it == m_routes.end() && req.method == "HEAD")
        it = m_routes.find("GET " + req.path);
    if (it != m_routes.end())
        return it->second(req);
    if (req.method == "POST")
        return serveApi(req);
    return serveStatic(req);
}

HttpResponse ApiServer::serveApi(const HttpRequest& req)
{
    if (req.bodyTooLarge)
        return Envelope(Fail(kMsgTooLarge, kRetTooLarge));
    if (req.contentType.rfind("multipart/", 0) == 0)
        return Envelope(Fail(kMsgBadEncoding, kRetBadRequest));
    // What the request built stays counted until its reply is written out; the listener counts the reply.
    BudgetHold work(&m_workBudget);
    bool signedIn = false;
    HttpResponse res = Envelope(HandleApiRequest(*m_state, m_actions, req.body, clientAddress(req), &work, &signedIn));
    res.signedIn = signedIn;
    return res;
}

HttpResponse ApiServer::serveStatic(const HttpRequest& req)
{
    std::string file;
    switch (ResolveStaticFile(m_config.staticDir, req.path, file)) {
    case StaticLookup::Refused:
        return Envelope(Fail(kMsgForbiddenPath, kRetForbidden), 403);
    case StaticLookup::NotFound:
        if (auto made = m_state->madeFiles.find(req.path); made != m_state->madeFiles.end()) {
            HttpResponse res;
            res.contentType = StaticContentType(req.path);
            res.body = made->second;
            return res;
        }
        return Envelope(Fail(kMsgNotFound, 404), 404);
    case StaticLookup::Found:
        break;
    }
    HttpResponse res;
    res.contentType = StaticContentType(file);
    res.filePath = file;
    return res;
}

HttpResponse ApiServer::serveWxConfirm(const HttpRequest& req)
{
    // The page reads its id from the query as it came; the listener hands it over decoded, which an id
    // (letters and digits) does not mind.
    std::string target = req.path;
    for (size_t i = 0; i < req.query.size(); ++i)
        target += (i == 0 ? "?" : "&") + req.query[i].first + "=" + req.query[i].second;
    const bool tooLarge = req.bodyTooLarge || req.body.size() > kWxConfirmMaxBody;
    const PageReply page = WxConfirmPage(*m_state,
        { req.method, target, tooLarge ? std::string_view() : std::string_view(req.body), tooLarge,
            clientAddress(req) });
    HttpResponse res;
    res.status = page.status;
    res.contentType = page.contentType;
    res.body = page.body;
    res.headers = { { "Cache-Control", "no-store" }, { "X-Frame-Options", "DENY" } }; // no site may frame the form
    return res;
}

void ApiServer::stop()
{
    if (m_http)
        m_http->stop();
    m_searchPrep.reset();
}

bool ApiServer::running() const
{
    return m_http && m_http->running();
}

std::string ApiServer::baseUrl() const
{
    std::string host = m_config.host == "0.0.0.0" ? "127.0.0.1" : m_config.host;
    return std::string(m_config.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(m_port);
}

} // namespace qvs
