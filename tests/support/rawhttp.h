#pragma once
// Plain TCP clients for the listener's tests and benchmarks: connect to 127.0.0.1, send bytes as they
// are, read one HTTP answer. Header-only, no Qt.
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qvt {

// A connection to 127.0.0.1:port; -1 when it cannot connect.
inline int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connection to 127.0.0.1:port from another loopback address (127.0.0.2 and on all reach the server on
// Linux), so that a test can play clients of several addresses; -1 when it cannot connect.
inline int ConnectLoopbackFrom(int port, const char* source)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// True once the server has closed `fd` within `timeoutMs` (a read gives the end of the stream or an error);
// whatever else arrives meanwhile is read and dropped.
inline bool ClosedByPeer(int fd, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                return true;
        }
    }
    return false;
}

// One HTTP answer whose body has a Content-Length (all of this server's answers do): the whole text, or
// what came before a close or the time-out.
inline std::string ReadHttpAnswer(int fd, int timeoutMs = 30000)
{
    std::string in;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t cl = in.find("Content-Length: ");
            if (cl == std::string::npos)
                cl = in.find("content-length: ");
            size_t need = head + 4 + (cl != std::string::npos ? std::stoul(in.substr(cl + 16)) : 0);
            if (in.size() >= need)
                return in;
        }
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return in;
        in.append(buf, static_cast<size_t>(n));
    }
    return in;
}

} // namespace qvt
