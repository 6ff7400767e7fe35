#include "server/http/apiserver.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <sys/socket.h>

#include "server/actions/actions.h"
#include "server/actions/wxlogin.h"
#include "server/http/pipeline.h"
#include "server/http/staticfiles.h"

namespace qvs {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
// The library listens with a backlog of 5; a burst of connections beyond it waits a second for SYN retries.
constexpr int kListenBacklog = 256;
constexpr size_t kFileChunk = 64 * 1024;

void SendEnvelope(httplib::Response& res, const Reply& r)
{
    res.set_content(ReplyText(r), kJsonType);
}

std::string MessageForStatus(int status)
{
    switch (status) {
    case 403:
        return kMsgForbiddenPath;
    case 404:
        return kMsgNotFound;
    case 413:
    case 414:
    case 431:
        return kMsgTooLarge;
    case 500:
        return kMsgServerError;
    default:
        return kMsgBadEncoding;
    }
}

} // namespace

ApiServer::ApiServer(ServerConfig config)
    : m_config(std::move(config))
{
    InitCrypto();
    std::filesystem::path dbFile(m_config.dbPath);
    if (dbFile.has_parent_path())
        std::filesystem::create_directories(dbFile.parent_path());
    m_state = std::make_unique<ServerState>(m_config.dbPath);
    m_state->passwordCost = m_config.passwordCost;
    m_state->db.migrate();
    RegisterAllActions(m_actions);
}

ApiServer::~ApiServer()
{
    stop();
}

bool ApiServer::start(std::string& error)
{
    if (m_http) {
        error = "the server is already started";
        return false;
    }
    bool tls = !m_config.tlsCert.empty();
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(m_config.tlsCert.c_str(), m_config.tlsKey.c_str());
        if (!ssl->is_valid()) {
            error = "cannot load the TLS certificate \"" + m_config.tlsCert + "\" or key \"" + m_config.tlsKey + "\"";
            return false;
        }
        m_http = std::move(ssl);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *m_http;
    int threads = std::max(4, m_config.threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(std::max<size_t>(1, m_config.keepAliveMaxRequests));
    http.set_keep_alive_timeout(m_config.keepAliveSeconds);
    http.set_read_timeout(m_config.readTimeoutSeconds, 0);
    http.set_write_timeout(m_config.readTimeoutSeconds, 0);
    http.set_payload_max_length(m_config.payloadMaxBytes);
    http.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        m_listenFd = sock;
    });
    setupRoutes();

    if (m_config.port == 0) {
        int port = http.bind_to_any_port(m_config.host);
        if (port <= 0) {
            error = "cannot listen on " + m_config.host + " (any port)";
            m_http.reset();
            return false;
        }
        m_port = port;
    } else {
        if (!http.bind_to_port(m_config.host, m_config.port)) {
            error = "cannot listen on " + m_config.host + ":" + std::to_string(m_config.port)
                + " (address in use or not available)";
            m_http.reset();
            return false;
        }
        m_port = m_config.port;
    }
    if (m_listenFd >= 0)
        ::listen(m_listenFd, kListenBacklog);
    SetPublicAddress(*m_state, m_config.publicUrl, baseUrl(), m_config.staticDir);

    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // stop() only works once the loop runs, so wait for it (0.11 has no wait_until_ready).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_http->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the listener did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ApiServer::setupRoutes()
{
    httplib::Server& http = *m_http;

    // The QR sign-in's confirmation page, opened on a phone.
    auto sendPage = [](httplib::Response& res, const PageReply& page) {
        res.status = page.status;
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Frame-Options", "DENY"); // no other site may frame the password form
        res.set_content(page.body, page.contentType);
    };
    http.Get(kWxConfirmPath, [this, sendPage](const httplib::Request& req, httplib::Response& res) {
        sendPage(res, WxConfirmPage(*m_state, { "GET", req.target, {}, false, req.remote_addr }));
    });
    http.Post(kWxConfirmPath,
        [this, sendPage](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            std::string body;
            bool fits = reader([&](const char* data, size_t len) {
                body.append(data, len);
                return body.size() <= kWxConfirmMaxBody;
            });
            sendPage(res, WxConfirmPage(*m_state, { "POST", req.target, body, !fits, req.remote_addr }));
        });

    http.Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool ok;
        if (req.is_multipart_form_data()) {
            reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
            ok = false;
            res.status = 400;
        } else {
            ok = reader([&](const char* data, size_t len) {
                body.append(data, len);
                return true;
            });
        }
        Reply reply;
        if (!ok)
            reply = Fail(
                res.status == 413 ? kMsgTooLarge : kMsgBadEncoding, res.status == 413 ? kRetTooLarge : kRetBadRequest);
        else
            reply = HandleApiRequest(*m_state, m_actions, body, req.remote_addr);
        res.status = 200;
        SendEnvelope(res, reply);
    });

    http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::string file;
        switch (ResolveStaticFile(m_config.staticDir, req.path, file)) {
        case StaticLookup::Refused:
            res.status = 403;
            SendEnvelope(res, Fail(kMsgForbiddenPath, kRetForbidden));
            return;
        case StaticLookup::NotFound:
            if (auto made = m_state->madeFiles.find(req.path); made != m_state->madeFiles.end()) {
                res.set_content(made->second, StaticContentType(req.path));
                return;
            }
            res.status = 404;
            SendEnvelope(res, Fail(kMsgNotFound, 404));
            return;
        case StaticLookup::Found:
            break;
        }
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        if (ec || !*in) {
            res.status = 404;
            SendEnvelope(res, Fail(kMsgNotFound, 404));
            return;
        }
        res.set_content_provider(static_cast<size_t>(size), StaticContentType(file),
            [in](size_t offset, size_t length, httplib::DataSink& sink) {
                std::vector<char> buf(std::min(length, kFileChunk));
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                std::streamsize got = in->gcount();
                if (got <= 0)
                    return false;
                return sink.write(buf.data(), static_cast<size_t>(got));
            });
    });

    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            SendEnvelope(res, Fail(MessageForStatus(res.status), res.status));
    });

    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        SendEnvelope(res, Fail(kMsgServerError, kRetServerError));
    });
}

void ApiServer::stop()
{
    if (m_http && m_http->is_running())
        m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool ApiServer::running() const
{
    return m_http && m_http->is_running();
}

std::string ApiServer::baseUrl() const
{
    std::string host = m_config.host == "0.0.0.0" ? "127.0.0.1" : m_config.host;
    return std::string(m_config.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(m_port);
}

} // namespace qvs
