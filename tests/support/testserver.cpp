/*
 * Runs the real API server in the test process. The constructor turns TestServerOptions into a
 * ServerConfig, adds a throw-away certificate for TLS, and startServer() builds the ApiServer,
 * registers the extra actions and starts it. restart() does the same again with the running
 * server's config. The user and SQL helpers work on that server's database, so they need a live
 * m_server. ApiClient builds form bodies the way the client does, adds the signature line and
 * posts them through httplib, turning every reply into a Result.
 */
#include "support/testserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>

#include "core/sign.h"
#include "core/timeutil.h"
#include "server/db/db.h"
#include "server/db/users.h"

namespace qvt {

namespace fs = std::filesystem;

namespace {

std::string MakeTempDir()
{
    std::string templ = (fs::temp_directory_path() / "qvtest-server-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the string's own buffer, so templ then holds the new folder's
    // name.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return templ;
}

std::string RepoStaticDir()
{
    // Three parent_path steps go from this source file up to the repository root (file, support,
    // tests), and from there to server/static. The path comes from __FILE__, so it is the place
    // where the source was compiled.
    return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "server" / "static").string();
}

// A throw-away key and self-signed certificate for 127.0.0.1.
void MakeSelfSignedCert(const std::string& certPath, const std::string& keyPath)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("cannot make a test key");
    // The value is zero-based, so 2 makes an X.509 v3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject, signed with its own key, makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(certPath.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyPath.c_str(), "wb");
    // The key is written without a cipher or passphrase, so the server can load it directly.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

} // namespace

TestServer::TestServer(TestServerOptions options)
    : m_dir(MakeTempDir())
    , m_cost(options.passwordCost)
{
    // A peer that closes early must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    qvs::ServerConfig config;
    config.host = "127.0.0.1";
    // Port 0 lets the system choose a free port; url() and port() ask the server for the real one.
    config.port = 0;
    config.dbPath = (fs::path(m_dir) / "db" / "ledger.db").string();
    config.staticDir = options.staticDir.empty() ? RepoStaticDir() : options.staticDir;
    config.publicUrl = options.publicUrl;
    config.threads = options.threads;
    config.maxConnections = options.maxConnections;
    config.headSeconds = options.headSeconds;
    config.behindProxy = options.behindProxy;
    config.passwordCost = options.passwordCost;
    // configure runs after the options are copied, so it can override any of them. It runs before
    // the TLS paths are set, though, so with tls on those two fields always point at the
    // certificate made here.
    if (options.configure)
        options.configure(config);
    if (options.tls) {
        config.tlsCert = (fs::path(m_dir) / "cert.pem").string();
        config.tlsKey = (fs::path(m_dir) / "key.pem").string();
        MakeSelfSignedCert(config.tlsCert, config.tlsKey);
    }
    // Kept so that restart() registers the same actions on the new server.
    m_addActions = options.addActions;
    try {
        startServer(config);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        m_server.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        throw;
    }
}

TestServer::~TestServer()
{
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void TestServer::startServer(const qvs::ServerConfig& config)
{
    m_server = std::make_unique<qvs::ApiServer>(config);
    // Extra actions go in after construction and before start(), so they exist before any request
    // is served.
    if (m_addActions)
        m_addActions(m_server->actions());
    std::string error;
    if (!m_server->start(error))
        throw std::runtime_error("test server did not start: " + error);
}

void TestServer::stop()
{
    m_server->stop();
}

void TestServer::restart()
{
    // The copy keeps the database path and TLS files. Only the port goes back to 0, so the new
    // server gets a fresh one. The old server is released before the new one opens the same
    // database file.
    qvs::ServerConfig config = m_server->config();
    config.port = 0;
    m_server.reset();
    startServer(config);
}

std::string TestServer::url() const
{
    return m_server->baseUrl();
}

int TestServer::port() const
{
    return m_server->port();
}

std::string TestServer::dbPath() const
{
    return m_server->config().dbPath;
}

std::int64_t TestServer::createAdmin(const std::string& user, const std::string& password)
{
    std::int64_t id = 0;
    // Any result other than Created is reported as "user exists".
    if (qvs::CreateAdministrator(database(), user, password, m_cost, &id) != qvs::CreateResult::Created)
        throw std::runtime_error("user exists: " + user);
    return id;
}

std::int64_t TestServer::createMember(const std::string& adminUser, const std::string& user,
    const std::string& password, const std::vector<std::string>& permissions, const std::string& nickname)
{
    std::int64_t id = 0;
    // ledgerOf() runs first and throws for an unknown admin before any member is made.
    if (qvs::CreateMember(database(), ledgerOf(adminUser), user, password, nickname, permissions, m_cost, &id)
        != qvs::CreateResult::Created)
        throw std::runtime_error("user exists: " + user);
    return id;
}

std::int64_t TestServer::ledgerOf(const std::string& user)
{
    qvs::Database::Reader r = database().read();
    std::optional<qvs::UserRecord> u = qvs::FindUserByName(*r, user);
    if (!u)
        throw std::runtime_error("no such user: " + user);
    return u->ledgerId;
}

void TestServer::exec(const std::string& sql)
{
    qvs::Database::Writer w = database().write();
    w->exec(sql);
}

std::vector<std::vector<std::string>> TestServer::query(const std::string& sql)
{
    // The writer sees every committed row, and nothing here is hot.
    qvs::Database::Writer w = database().write();
    std::vector<std::vector<std::string>> rows;
    qvs::Stmt st = w->prepare(sql);
    while (st.step()) {
        std::vector<std::string> row;
        // The column count is read on every row, and st.text(i) gives each value as text.
        for (int i = 0; i < st.columnCount(); ++i)
            row.push_back(st.text(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TestServer::queryValue(const std::string& sql)
{
    auto rows = query(sql);
    // Gives "" both for no rows and for a first row with no columns.
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// ---- ApiClient

ApiClient::ApiClient(std::string baseUrl)
    : m_url(std::move(baseUrl))
{
}

const qv::Json& ApiClient::Result::data() const
{
    // A static empty Json, so the returned reference stays valid when there is no "data" key.
    static const qv::Json none;
    auto it = json.find("data");
    return it == json.end() ? none : *it;
}

ApiClient::Result ApiClient::finish(int status, std::string body)
{
    Result r;
    r.status = status;
    r.text = std::move(body);
    // When parsing fails, isJson is false but text still holds the body.
    r.isJson = qv::ParseJson(r.text, r.json);
    return r;
}

ApiClient::Result ApiClient::post(const std::vector<std::string>& lines)
{
    std::vector<std::string> all = lines;
    // The signature covers only the given lines and is appended as the last line.
    all.push_back("sign=" + qv::SignLines(lines));
    return postUnsigned(all);
}

ApiClient::Result ApiClient::postUnsigned(const std::vector<std::string>& lines)
{
    return postBody(qv::BuildFormBody(lines));
}

ApiClient::Result ApiClient::postBody(const std::string& body, const std::string& contentType)
{
    httplib::Client cli(m_url);
    // Verification is off so that the self-signed certificate of a tls server is accepted. This
    // client connects within 10 s and reads and writes for up to 60 s.
    cli.enable_server_certificate_verification(false);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(60, 0);
    cli.set_write_timeout(60, 0);
    auto res = cli.Post("/", body, contentType.c_str());
    // A transport failure gives a default Result: status 0, no text, isJson false.
    if (!res)
        return Result {};
    return finish(res->status, res->body);
}

ApiClient::Result ApiClient::get(const std::string& path)
{
    httplib::Client cli(m_url);
    cli.enable_server_certificate_verification(false);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(60, 0);
    auto res = cli.Get(path.c_str());
    if (!res)
        return Result {};
    return finish(res->status, res->body);
}

std::string ApiClient::login(const std::string& user, const std::string& password, Result* reply)
{
    // The token is taken from data only when ret is "200"; otherwise it is "".
    Result r = post({ "s=Xkuser.login", "ver=7", "u=" + user, "p=" + password, "t=" + qv::ApiTimestamp() });
    std::string token = r.ret() == "200" ? qv::JsonStr(r.data(), "token") : std::string();
    if (reply)
        *reply = std::move(r);
    return token;
}

ApiClient::Result ApiClient::call(
    const std::string& action, const std::vector<std::string>& lines, const std::string& token)
{
    std::vector<std::string> all { "s=" + action };
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("token=" + token);
    all.push_back("t=" + qv::ApiTimestamp());
    // r= carries the 32-bit tick count, so two calls in the same second still differ.
    all.push_back("r=" + std::to_string(qv::TickCount32()));
    return post(all);
}

} // namespace qvt
