/*
 * Serves SMTP from one background thread: the constructor opens the loopback listener and starts
 * run(), which accepts a connection and runs session() to its end before polling again, so a
 * second client waits in the listen queue. session() answers verbs by their first four characters
 * and copies each accepted message into m_mails under m_mutex. The test thread reads that copy
 * through mails() and steers the answers through the atomic m_refuse and m_stall. Every wait polls
 * in 100 ms steps, so the destructor's m_stop ends both loops within about that time.
 */
#pragma once
// A tiny SMTP server on 127.0.0.1 for the tests of the recovery mail: it takes one session at a time, keeps
// what it was sent, and can refuse the message (a code for the end of DATA) or say nothing at all (a stall).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace qvt {

struct SinkMail
{
    std::string auth; // the AUTH line, if any
    std::string from; // MAIL FROM argument
    std::vector<std::string> rcpt;
    std::string data; // without the final "."
};

class SmtpSink
{
public:
    SmtpSink()
    {
        // The thread starts only after the listening socket exists, because run() polls m_listen
        // from its first pass.
        m_listen = ListenOnLoopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SmtpSink()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    // 0: accept the message; else the code answered at the end of DATA (e.g. 554).
    void refuseWith(int code) { m_refuse = code; }
    // Answers nothing after the greeting.
    void stall(bool on) { m_stall = on; }
    // Returns a copy taken under the lock, since the session thread may be appending at the same
    // time.
    std::vector<SinkMail> mails()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mails;
    }
    // Counts every accepted connection, including one that is still open.
    int sessions() const { return m_sessions; }

private:
    // Returns the next line without its CRLF and keeps any bytes after it in buf for the next
    // call. It gives false when m_stop is set, poll fails, the peer closes (recv gives 0) or more
    // than 1 MiB has gathered without a line end.
    bool readLine(int fd, std::string& buf, std::string& line)
    {
        for (;;) {
            size_t nl = buf.find("\r\n");
            if (nl != std::string::npos) {
                line = buf.substr(0, nl);
                buf.erase(0, nl + 2);
                return true;
            }
            pollfd p { fd, POLLIN, 0 };
            if (m_stop || ::poll(&p, 1, 100) < 0)
                return false;
            // POLLHUP is accepted as well, so a closed peer reaches recv, gets 0 and ends the
            // session.
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0 || buf.size() > (1 << 20))
                return false;
            buf.append(chunk, static_cast<size_t>(n));
        }
    }
    // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE in the test program.
    static void say(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

    void session(int fd)
    {
        ++m_sessions;
        say(fd, "220 sink ESMTP\r\n");
        std::string buf, line;
        SinkMail mail;
        while (readLine(fd, buf, line)) {
            // In a stall, lines are still read and dropped, so the client sees only the greeting.
            if (m_stall)
                continue;
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO" || verb == "HELO") {
                say(fd, "250-sink\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
            } else if (verb == "AUTH") {
                mail.auth = line;
                // Searching from index 5 skips "AUTH ", so "AUTH PLAIN" alone has no further space
                // and gets the 334 prompt, while "AUTH PLAIN xyz" is answered at once.
                if (line.find(' ', 5) == std::string::npos) { // no initial response: ask for it
                    say(fd, "334 \r\n");
                    if (!readLine(fd, buf, line))
                        break;
                    mail.auth += " " + line;
                }
                say(fd, "235 ok\r\n");
            } else if (verb == "MAIL") {
                // With no colon, find gives npos and npos + 1 wraps to 0, so the whole line is
                // kept: "MAIL FROM:<a@b>" gives "<a@b>".
                mail.from = line.substr(line.find(':') + 1);
                say(fd, "250 ok\r\n");
            } else if (verb == "RCPT") {
                mail.rcpt.push_back(line.substr(line.find(':') + 1));
                say(fd, "250 ok\r\n");
            } else if (verb == "DATA") {
                say(fd, "354 go on\r\n");
                // Body lines are stored as received, each with CRLF put back, up to the line
                // holding only ".".
                while (readLine(fd, buf, line) && line != ".")
                    mail.data += line + "\r\n";
                if (m_refuse) {
                    say(fd, std::to_string(m_refuse.load()) + " refused\r\n");
                } else {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_mails.push_back(mail);
                    }
                    say(fd, "250 queued\r\n");
                }
                // The AUTH line is cleared too, so a second message in the same session is
                // recorded without one.
                mail = SinkMail();
            } else if (verb == "QUIT") {
                say(fd, "221 bye\r\n");
                break;
            } else {
                // Any other verb, such as RSET or NOOP, gets a plain 250.
                say(fd, "250 ok\r\n");
            }
        }
        ::close(fd);
    }
    void run()
    {
        while (!m_stop) {
            pollfd p { m_listen, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0)
                session(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    // Atomic because the test thread sets these while the session thread reads them.
    std::atomic<int> m_refuse { 0 };
    std::atomic<bool> m_stall { false };
    std::atomic<int> m_sessions { 0 };
    std::mutex m_mutex;
    std::vector<SinkMail> m_mails;
    std::thread m_thread;
};

} // namespace qvt
