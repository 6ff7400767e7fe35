#pragma once
// A scripted API server on 127.0.0.1 for the bill editor's widget tests: answers each action as the test
// says, records every request's parameters in order, and can hold answers back to release them in any order.
#include <httplib.h>

#include <QApplication>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "core/json.h"
#include "core/sign.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace billtest {

struct Request
{
    std::vector<qv::FormParam> params; // in the order sent, "sign" last
    std::string action() const { return value("s"); }
    std::string value(const std::string& name) const
    {
        for (const auto& p : params)
            if (p.name == name)
                return p.value;
        return {};
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const auto& p : params)
            n.push_back(p.name);
        return n;
    }
};

class FakeApi
{
public:
    using Handler = std::function<std::string(const Request&)>;

    FakeApi()
    {
        m_server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            Request r;
            qv::ParseFormBody(req.body, r.params);
            const std::string action = r.action();
            Handler h;
            size_t heldIndex = 0;
            bool held = false;
            {
                std::unique_lock<std::mutex> lk(m_mu);
                m_requests.push_back(r);
                auto it = m_handlers.find(action);
                if (it != m_handlers.end())
                    h = it->second;
                if (m_hold.count(action)) {
                    held = true;
                    heldIndex = m_held.size();
                    m_held.push_back(false);
                    m_heldRequests.push_back(r);
                }
            }
            if (held) {
                std::unique_lock<std::mutex> lk(m_mu);
                m_cv.wait(lk, [&] { return m_held[heldIndex] || m_stopping; });
            }
            const std::string body = h ? h(r) : std::string("{\"ret\":404,\"data\":{},\"msg\":\"未知的接口\"}");
            res.set_content(body, "application/json; charset=utf-8");
            ++m_responded;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    ~FakeApi()
    {
        {
            std::lock_guard<std::mutex> lk(m_mu);
            m_stopping = true;
        }
        m_cv.notify_all();
        m_server.stop();
        m_thread.join();
    }

    QString url() const { return QString("http://127.0.0.1:%1/").arg(m_port); }

    void on(const std::string& action, Handler h)
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_handlers[action] = std::move(h);
    }
    void reply(const std::string& action, const std::string& text)
    {
        on(action, [text](const Request&) { return text; });
    }
    void hold(const std::string& action)
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_hold.insert({ action, true });
    }
    // Releases the n-th held request (0-based, in arrival order).
    void release(size_t n)
    {
        {
            std::lock_guard<std::mutex> lk(m_mu);
            if (n < m_held.size())
                m_held[n] = true;
        }
        m_cv.notify_all();
    }
    // Releases the held requests `pick` chooses.
    void release(const std::function<bool(const Request&)>& pick)
    {
        {
            std::lock_guard<std::mutex> lk(m_mu);
            for (size_t i = 0; i < m_held.size(); ++i)
                if (pick(m_heldRequests[i]))
                    m_held[i] = true;
        }
        m_cv.notify_all();
    }
    size_t heldCount() const
    {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_held.size();
    }

    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_requests;
    }
    std::vector<Request> requests(const std::string& action) const
    {
        std::vector<Request> out;
        for (const auto& r : requests())
            if (r.action() == action)
                out.push_back(r);
        return out;
    }
    // Answers handed to the transport so far.
    int responded() const { return m_responded.load(); }
    size_t count(const std::string& action) const { return requests(action).size(); }
    std::vector<std::string> actions() const
    {
        std::vector<std::string> out;
        for (const auto& r : requests())
            out.push_back(r.action());
        return out;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, bool> m_hold;
    std::vector<bool> m_held;
    std::vector<Request> m_heldRequests;
    std::vector<Request> m_requests;
    std::atomic<int> m_responded { 0 };
};

// The signed-in state and a message catcher around each test.
class Session
{
public:
    explicit Session(const QString& apiUrl, std::vector<std::string> roles = { "99" },
        std::vector<std::string> permissions = { "*" })
        : m_data(std::make_unique<Tf_data>(m_dir.path()))
    {
        xhttp::ResetDuplicateGuard();
        sysmain()->ApiUrl = apiUrl;
        sysmain()->Token = "tok";
        sysmain()->Nickname = QString::fromUtf8("小王");
        sysmain()->Roles = std::move(roles);
        sysmain()->Permissions = std::move(permissions);
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    ~Session() { qv::SetMessageHook(nullptr); }

    QStringList messages;

private:
    qvt::TempDir m_dir;
    std::unique_ptr<Tf_data> m_data;
};

// Reply texts.
inline std::string Ok(const qv::Json& data, const std::string& msg = "")
{
    qv::Json j = qv::Json::object();
    j["ret"] = 200;
    j["data"] = data;
    j["msg"] = msg;
    return qv::DumpJson(j);
}
inline std::string Fail(const std::string& msg, int ret = 500)
{
    qv::Json j = qv::Json::object();
    j["ret"] = ret;
    j["data"] = qv::Json::object();
    j["msg"] = msg;
    return qv::DumpJson(j);
}
inline qv::Json Goods(long long id, const std::string& code, const std::string& name, double cost = 2, double sale = 3)
{
    qv::Json g = qv::Json::object();
    g["id"] = id;
    g["code"] = code;
    g["name"] = name;
    g["spec"] = "S";
    g["unit"] = "个";
    g["cost_price"] = cost;
    g["sale_price"] = sale;
    return g;
}
inline std::string GoodsReply(const std::vector<qv::Json>& goods)
{
    qv::Json items = qv::Json::array();
    for (const auto& g : goods)
        items.push_back(g);
    return Ok(qv::Json { { "items", items } });
}

} // namespace billtest
