#pragma once
// A scripted API server on 127.0.0.1 for widget tests: each action answers as the test says, every request
// is recorded in order, and answers can be held back and released in any order. Plus the signed-in state
// and a message catcher around a test, and the two reply envelopes.
#include <httplib.h>

#include <QStringList>
#include <atomic>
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

namespace qvt {

struct ApiRequest
{
    std::vector<qv::FormParam> params; // in the order sent, "sign" last
    std::string value(const std::string& name) const;
    std::string action() const { return value("s"); }
    std::vector<std::string> names() const;
};

class FakeApi
{
public:
    using Handler = std::function<std::string(const ApiRequest&)>;

    FakeApi();
    ~FakeApi(); // releases every held answer
    FakeApi(const FakeApi&) = delete;
    FakeApi& operator=(const FakeApi&) = delete;

    QString url() const;

    // An action without a handler answers 404 "未知的接口".
    void on(const std::string& action, Handler h);
    void reply(const std::string& action, const std::string& text);
    // Answers of `action` wait for a release; n in release(n) counts held requests of every action from 0.
    void hold(const std::string& action);
    void unhold(const std::string& action);
    void release(size_t n);
    // Releases the held requests `pick` chooses.
    void release(const std::function<bool(const ApiRequest&)>& pick);
    size_t heldCount() const;

    std::vector<ApiRequest> requests() const;
    std::vector<ApiRequest> requests(const std::string& action) const;
    size_t count(const std::string& action) const { return requests(action).size(); }
    std::vector<std::string> actions() const;
    // Answers handed to the transport so far.
    int responded() const { return m_responded.load(); }

private:
    void Answer(const httplib::Request& req, httplib::Response& res);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::map<std::string, Handler> m_handlers;
    std::set<std::string> m_hold;
    std::vector<bool> m_released;
    std::vector<ApiRequest> m_heldRequests;
    std::vector<ApiRequest> m_requests;
    std::atomic<int> m_responded { 0 };
};

// The data module in a temporary folder, signed in as "小王" against `apiUrl`, with every message caught:
// information in `messages`, questions in `questions`, answered with `answer`.
class FakeSession
{
public:
    explicit FakeSession(const QString& apiUrl, std::vector<std::string> roles = { "99" },
        std::vector<std::string> permissions = { "*" });
    ~FakeSession();

    QString dir() const { return m_dir.path(); }

    QStringList messages;
    QStringList questions;
    bool answer = true;

private:
    TempDir m_dir;
    std::unique_ptr<Tf_data> m_data;
};

// Reply texts.
std::string Ok(const qv::Json& data, const std::string& msg = "");
std::string Fail(const std::string& msg, int ret = 500);

} // namespace qvt
