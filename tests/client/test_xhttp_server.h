/*
 * Serves each accepted connection on its own thread. An accept thread polls the listening socket,
 * and serve() reads one request, records it in m_received, and parks at the gate until m_gateOpen
 * or m_stop is set. It then sends the handler's bytes, or a default success envelope, and hangs
 * up. The handler, the received list and the gate share m_mutex and m_cv, so a test may switch
 * handlers or close the gate between requests. Destruction stops the accept loop, opens the gate
 * and joins every thread.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for the request layer's tests. It keeps every request as it came off the
// wire (header lines in order, body) and answers with whatever the test scripts. A gate holds the answers
// back until the test opens it, which makes slow servers and stalls without any sleeping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace qvt {

struct RawRequest
{
    std::string requestLine; // "POST /path HTTP/1.1"
    std::vector<std::string> headers; // "Name: value" lines, in order
    std::string body;

    // Matches the first line whose name equals the argument, ignoring case, and is followed
    // directly by ':', then skips spaces after the colon. For "X-Shop:7" and "Content-Length: 12"
    // it gives "7" and "12". A missing header gives an empty string.
    std::string header(const std::string& name) const
    {
        for (const auto& h : headers) {
            if (h.size() > name.size() && h[name.size()] == ':'
                && strncasecmp(h.c_str(), name.c_str(), name.size()) == 0) {
                size_t v = name.size() + 1;
                while (v < h.size() && h[v] == ' ')
                    ++v;
                return h.substr(v);
            }
        }
        return {};
    }
};

// Each extra header must end in CRLF, since extraHeaders sits just before the blank line.
// Content-Length is the body's byte count, so HttpResponse(302, "") declares 0.
inline std::string HttpResponse(int status, const std::string& body,
    const std::string& contentType = "application/json; charset=utf-8", const std::string& extraHeaders = std::string())
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + contentType + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

class ScriptedServer
{
public:
    // Returns the raw bytes to send back; the connection is closed afterwards.
    using Handler = std::function<std::string(const RawRequest&)>;

    explicit ScriptedServer(Handler h = nullptr)
        : m_handler(std::move(h))
    {
        m_listen = ListenOnLoopback(16, m_port);
        m_accept = std::thread([this] { acceptLoop(); });
    }

    // m_stop is set before Open() so that requests parked at the gate wake, see the stop, and
    // close without answering. The accept thread is joined first, so m_conns no longer grows while
    // it is walked.
    ~ScriptedServer()
    {
        m_stop = true;
        Open();
        m_accept.join();
        for (auto& t : m_conns)
            t.join();
        ::close(m_listen);
    }

    std::string url(const std::string& path = "/api") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // A request copies the handler when it is read, so a change made while it waits at the gate
    // does not reach it.
    void setHandler(Handler h)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_handler = std::move(h);
    }

    // Answers wait until Open().
    void Close()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_gateOpen = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_gateOpen = true;
        m_cv.notify_all();
    }

    std::vector<RawRequest> received() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_received;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_received.size();
    }
    // Requests that arrived and now wait at the closed gate.
    int waiting() const { return m_waiting.load(); }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p { m_listen, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> l(m_mutex);
            m_conns.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads one request; false when the peer went away first.
    static bool readRequest(int fd, RawRequest& req)
    {
        // A silent peer makes recv fail after ten seconds, so the connection thread ends instead
        // of holding up the destructor's join.
        timeval tv { 10, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string buf;
        char chunk[4096];
        size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buf.append(chunk, static_cast<size_t>(n));
        }
        size_t pos = buf.find("\r\n");
        req.requestLine = buf.substr(0, pos);
        pos += 2;
        // headEnd points at the CRLF that ends the last header line, so each pass takes one line
        // and the loop stops there. Body bytes read together with the head are kept from headEnd +
        // 4.
        while (pos < headEnd) {
            size_t e = buf.find("\r\n", pos);
            req.headers.push_back(buf.substr(pos, e - pos));
            pos = e + 2;
        }
        size_t length = 0;
        const std::string cl = req.header("Content-Length");
        if (!cl.empty())
            length = std::stoul(cl);
        req.body = buf.substr(headEnd + 4);
        while (req.body.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            req.body.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    void serve(int fd)
    {
        RawRequest req;
        if (readRequest(fd, req)) {
            Handler h;
            {
                // The request is recorded and m_waiting raised before the wait, so received(),
                // count() and waiting() already see a request held at a closed gate.
                std::unique_lock<std::mutex> l(m_mutex);
                m_received.push_back(req);
                h = m_handler;
                ++m_waiting;
                m_cv.wait(l, [this] { return m_gateOpen || m_stop; });
                --m_waiting;
            }
            if (!m_stop) {
                // A handler that returns an empty string sends nothing, so the client sees the
                // connection close without a reply. MSG_NOSIGNAL turns a send to a closed peer
                // into an error instead of SIGPIPE.
                const std::string answer = h ? h(req) : HttpResponse(200, "{\"ret\":200,\"data\":{},\"msg\":\"\"}");
                size_t off = 0;
                while (off < answer.size()) {
                    ssize_t n = ::send(fd, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    off += static_cast<size_t>(n);
                }
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler m_handler;
    std::vector<RawRequest> m_received;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_waiting { 0 };
    bool m_gateOpen = true;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_accept;
    std::vector<std::thread> m_conns;
};

// A port on 127.0.0.1 with nobody listening.
inline int RefusingPort()
{
    // Binding to port 0 lets the system pick a free loopback port, and getsockname reads it back.
    // The socket is closed without listening, so connects to that port are refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace qvt
