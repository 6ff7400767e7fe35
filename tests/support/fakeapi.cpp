#include "support/fakeapi.h"

namespace qvt {

// Returns the first parameter with this name, or an empty string when none is present.
std::string ApiRequest::value(const std::string& name) const
{
    for (const auto& p : params)
        if (p.name == name)
            return p.value;
    return {};
}

std::vector<std::string> ApiRequest::names() const
{
    std::vector<std::string> n;
    for (const auto& p : params)
        n.push_back(p.name);
    return n;
}

// Binds a free port on loopback, serves on its own thread, and spins until the server runs, so
// url() is usable and requests are accepted once the constructor returns.
FakeApi::FakeApi()
{
    m_server.Post("/", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::yield();
}

FakeApi::~FakeApi()
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        // Setting the flag under the lock before notifying wakes every held answer for good, so
        // stop() and join() cannot hang on a blocked handler.
        m_stopping = true;
    }
    m_cv.notify_all();
    m_server.stop();
    m_thread.join();
}

// The handler is copied under the lock so it can run unlocked; a held request gets slot
// m_released.size() and its copy is stored at the same index in m_heldRequests.
void FakeApi::Answer(const httplib::Request& req, httplib::Response& res)
{
    ApiRequest r;
    qv::ParseFormBody(req.body, r.params);
    Handler h;
    size_t slot = 0;
    bool held = false;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_requests.push_back(r);
        auto it = m_handlers.find(r.action());
        if (it != m_handlers.end())
            h = it->second;
        if (m_hold.count(r.action())) {
            held = true;
            slot = m_released.size();
            m_released.push_back(false);
            m_heldRequests.push_back(r);
        }
    }
    if (held) {
        std::unique_lock<std::mutex> lk(m_mu);
        // Waits until this slot is released or the server is stopping.
        m_cv.wait(lk, [&] { return m_released[slot] || m_stopping; });
    }
    res.set_content(
        h ? h(r) : std::string(R"({"ret":404,"data":{},"msg":"未知的接口"})"), "application/json; charset=utf-8");
    // Counted after the content is set, before the transport sends it.
    ++m_responded;
}

QString FakeApi::url() const
{
    return QString("http://127.0.0.1:%1/").arg(m_port);
}

void FakeApi::on(const std::string& action, Handler h)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_handlers[action] = std::move(h);
}

void FakeApi::reply(const std::string& action, const std::string& text)
{
    on(action, [text](const ApiRequest&) { return text; });
}

void FakeApi::hold(const std::string& action)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_hold.insert(action);
}

void FakeApi::unhold(const std::string& action)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_hold.erase(action);
}

void FakeApi::release(size_t n)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        // A slot number beyond the held requests is ignored.
        if (n < m_released.size())
            m_released[n] = true;
    }
    m_cv.notify_all();
}

void FakeApi::release(const std::function<bool(const ApiRequest&)>& pick)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        // `pick` runs while the mutex is held.
        for (size_t i = 0; i < m_released.size(); ++i)
            if (pick(m_heldRequests[i]))
                m_released[i] = true;
    }
    m_cv.notify_all();
}

size_t FakeApi::heldCount() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    // Slots are never removed, so this counts every request ever held, released ones included.
    return m_released.size();
}

std::vector<ApiRequest> FakeApi::requests() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_requests;
}

std::vector<ApiRequest> FakeApi::requests(const std::string& action) const
{
    std::vector<ApiRequest> out;
    for (const auto& r : requests())
        if (r.action() == action)
            out.push_back(r);
    return out;
}

std::vector<std::string> FakeApi::actions() const
{
    std::vector<std::string> out;
    for (const auto& r : requests())
        out.push_back(r.action());
    return out;
}

FakeSession::FakeSession(const QString& apiUrl, std::vector<std::string> roles, std::vector<std::string> permissions)
    : m_data(std::make_unique<Tf_data>(m_dir.path()))
{
    // The duplicate guard is reset and the shared signed-in state set before each test, with a
    // fixed token "tok".
    xhttp::ResetDuplicateGuard();
    sysmain()->ApiUrl = apiUrl;
    sysmain()->Token = "tok";
    sysmain()->Nickname = QString::fromUtf8("小王");
    sysmain()->Roles = std::move(roles);
    sysmain()->Permissions = std::move(permissions);
    // Questions and all other messages go into separate lists, and each is answered with the
    // current `answer`.
    qv::SetMessageHook([this](qv::MsgKind kind, const QString& text) {
        (kind == qv::MsgKind::Question ? questions : messages) << text;
        return answer;
    });
}

FakeSession::~FakeSession()
{
    // Removes the hook so no later message reaches this destroyed object.
    qv::SetMessageHook(nullptr);
}

std::string Ok(const qv::Json& data, const std::string& msg)
{
    qv::Json j = qv::Json::object();
    j["ret"] = 200;
    j["data"] = data;
    j["msg"] = msg;
    return qv::DumpJson(j);
}

// Same envelope as Ok with an empty data object; ret defaults to 500.
std::string Fail(const std::string& msg, int ret)
{
    qv::Json j = qv::Json::object();
    j["ret"] = ret;
    j["data"] = qv::Json::object();
    j["msg"] = msg;
    return qv::DumpJson(j);
}

} // namespace qvt
