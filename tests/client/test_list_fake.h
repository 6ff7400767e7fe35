#pragma once
// A scripted API server on 127.0.0.1 for the list pages' widget tests: each action answers as the test says,
// every request is recorded in order, and answers can be held back and released in any order. Plus the
// signed-in state and a message catcher around a test.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "core/json.h"
#include "core/sign.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace listtest {

struct Request
{
    std::vector<qv::FormParam> params; // in the order sent, "sign" last
    std::string value(const std::string& name) const
    {
        for (const auto& p : params)
            if (p.name == name)
                return p.value;
        return {};
    }
    std::string action() const { return value("s"); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const auto& p : params)
            n.push_back(p.name);
        return n;
    }
};

class ListApi
{
public:
    using Handler = std::function<std::string(const Request&)>;

    ListApi()
    {
        m_server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            Request r;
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
                }
            }
            if (held) {
                std::unique_lock<std::mutex> lk(m_mu);
                m_cv.wait(lk, [&] { return m_released[slot] || m_stopping; });
            }
            res.set_content(h ? h(r) : std::string(R"({"ret":404,"data":{},"msg":"未知的接口"})"),
                "application/json; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ListApi()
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
    // Answers of `action` wait for release(n), n counting held requests of every action from 0.
    void hold(const std::string& action)
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_hold.insert(action);
    }
    void unhold(const std::string& action)
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_hold.erase(action);
    }
    void release(size_t n)
    {
        {
            std::lock_guard<std::mutex> lk(m_mu);
            if (n < m_released.size())
                m_released[n] = true;
        }
        m_cv.notify_all();
    }
    size_t heldCount() const
    {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_released.size();
    }

    std::vector<Request> requests(const std::string& action) const
    {
        std::lock_guard<std::mutex> lk(m_mu);
        std::vector<Request> out;
        for (const auto& r : m_requests)
            if (r.action() == action)
                out.push_back(r);
        return out;
    }
    size_t count(const std::string& action) const { return requests(action).size(); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::map<std::string, Handler> m_handlers;
    std::set<std::string> m_hold;
    std::vector<bool> m_released;
    std::vector<Request> m_requests;
};

// The data module in a temporary folder, signed in, with every message caught (questions answered by
// `answer`).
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
        sysmain()->Roles = std::move(roles);
        sysmain()->Permissions = std::move(permissions);
        qv::SetMessageHook([this](qv::MsgKind kind, const QString& text) {
            (kind == qv::MsgKind::Question ? questions : messages) << text;
            return answer;
        });
    }
    ~Session() { qv::SetMessageHook(nullptr); }

    QString dir() const { return m_dir.path(); }

    QStringList messages;
    QStringList questions;
    bool answer = true;

private:
    qvt::TempDir m_dir;
    std::unique_ptr<Tf_data> m_data;
};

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
    return qv::DumpJson(qv::Json { { "ret", ret }, { "data", qv::Json::object() }, { "msg", msg } });
}

// A page reply of `n` rows numbered from `first`, with "total" and an optional sum.
inline std::string PageReply(int first, int n, int total, double sum = 0)
{
    qv::Json items = qv::Json::array();
    for (int i = 0; i < n; ++i) {
        const int k = first + i;
        items.push_back(qv::Json { { "bill_uid", "uid" + std::to_string(k) }, { "bill_no", "NO" + std::to_string(k) },
            { "bill_type_name", "销售出库" }, { "bill_date", "2024-03-05" }, { "company_name", "华东商贸" },
            { "qty", 1.5 }, { "total", 10.25 }, { "display_name", "小王" }, { "remark", "" } });
    }
    return Ok(qv::Json { { "items", items }, { "total", total }, { "sum", { { "t", sum } } } });
}

} // namespace listtest
