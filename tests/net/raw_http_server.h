/*
 * Runs a loopback HTTP server whose single serving thread accepts connections one at a time, reads
 * each request up to the end of its head plus any Content-Length body, records the bytes unchanged
 * and answers with the current body. Tests read Requests to see what a client sent and may change
 * the body, or announce a longer length than is sent, while the server runs. The mutex guards the
 * requests, body and announced length shared between the test thread and the serving thread. The
 * destructor sets a stop flag that every wait checks within 20 ms, then joins the thread.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tallyra::test {

// A loopback HTTP server that keeps every request exactly as it arrived on the wire (the
// order of the header lines included) and answers each with one fixed response.
// It also serves as a proxy: a proxy receives the absolute address in the request line.
class RawHttpServer
{
public:
    // port 0 picks a free port; a silent server reads the request and never answers.
    explicit RawHttpServer(int port = 0, bool silent = false)
        : m_silent(silent)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        // Binds only the loopback interface, so nothing off the machine can connect.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // On failure m_listener becomes -1 and no thread starts: Listening returns false and Port
        // stays 0.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(m_listener, 16) != 0) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        // With port 0 the kernel chose the port, and getsockname reads it back for Port and Url.
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawHttpServer()
    {
        // Serve sees m_stop within one 20 ms poll, so the join returns soon even with no client
        // connected.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;

    bool Listening() const { return m_listener >= 0; }
    int Port() const { return m_port; }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void SetResponseBody(const std::string &body)
    {
        std::lock_guard lock(m_mutex);
        m_body = body;
    }
    // Promise a longer body than is sent, then close: a transfer broken off part-way.
    void SetAnnouncedLength(size_t length)
    {
        std::lock_guard lock(m_mutex);
        m_announcedLength = length;
    }

private:
    // Polls in 20 ms slices so a stop is noticed; returns false only once the server is stopping.
    bool WaitReadable(int fd) const
    {
        while (!m_stop) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Connections are handled one after another, so a silent or slow client holds the next one in
    // the listen backlog.
    void Serve()
    {
        while (WaitReadable(m_listener)) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            Handle(fd);
            ::close(fd);
        }
    }

    void Handle(int fd)
    {
        std::string request;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        char buffer[4096];
        // Reads until the head's blank line is found and Content-Length body bytes follow it: a
        // head ending at offset 100 with length 5 needs 109 bytes.
        while (headEnd == std::string::npos || request.size() < headEnd + 4 + wanted) {
            if (!WaitReadable(fd))
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A client that closes or fails before the request is complete leaves nothing
            // recorded.
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
            if (headEnd == std::string::npos) {
                headEnd = request.find("\r\n\r\n");
                if (headEnd != std::string::npos)
                    wanted = ContentLength(request.substr(0, headEnd));
            }
        }
        std::string body;
        size_t length = 0;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            body = m_body;
            // Zero means send the body's true size; a larger announced length lets the client see
            // a transfer cut short when the connection closes.
            length = m_announcedLength ? m_announcedLength : body.size();
        }
        if (m_silent) {
            // A readable socket here means the client sent more or closed, or the wait ended
            // because the server stopped.
            WaitReadable(fd); // until the client gives up or the server stops
            return;
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length)
            + "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    }

    // Matches the header name in any case, and only after a line break so the request line cannot
    // match; 17 is the length of the searched text, and stoul skips blanks before the digits.
    static size_t ContentLength(const std::string &head)
    {
        std::string lower;
        for (const char c : head)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    bool m_silent;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::string m_body = "ok";
    size_t m_announcedLength = 0;
    std::thread m_thread;
};

} // namespace tallyra::test
