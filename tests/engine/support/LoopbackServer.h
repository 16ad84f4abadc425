// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, started by a test for the
// duration of the test. Each path (the request target without its query) has a canned answer;
// unknown paths get a 404 with an empty body. Every connection ends after a bounded time, and
// the destructor stops everything, so a test can never hang on it.
namespace tamsu::test {

class LoopbackServer {
public:
    enum class Mode {
        reply,   // status line, Content-Length, the body, close
        drop,    // read the request, then close without a byte
        partial, // headers promising the whole body, half of it, then close
        stall,   // read the request, then send nothing until the client gives up
        trickle, // headers without a length, then a blank every 20 ms, never ending
        huge,    // "Content-Length: 1 GiB", then data for as long as the client reads
        flood,   // headers without a length, then data as fast as the client reads
    };

    struct Answer {
        Mode mode = Mode::reply;
        std::string body;
        int status = 200;
    };

    LoopbackServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback server: cannot listen");
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { acceptLoop(); });
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    ~LoopbackServer()
    {
        stopping = true;
        acceptor.join();
        for (std::thread& t : connections)
            t.join();
        ::close(listener);
    }

    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    void answer(const std::string& path, Answer a)
    {
        std::lock_guard lock(mutex);
        answers[path] = std::move(a);
    }

    void answer(const std::string& path, std::string body, int status = 200)
    {
        answer(path, Answer{Mode::reply, std::move(body), status});
    }

    // Request targets (path and query) in the order they arrived.
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex);
        return log;
    }

    int count(const std::string& path) const
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& target : log)
            if (target.substr(0, target.find('?')) == path)
                ++n;
        return n;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto connectionLimit = std::chrono::seconds(20);

    void acceptLoop()
    {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                connections.emplace_back([this, client] {
                    serve(client);
                    ::close(client);
                });
        }
    }

    // Waits for the socket to become readable; false on time-out or shutdown.
    bool readable(int fd, Clock::time_point deadline)
    {
        while (!stopping && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, 20);
            if (ready > 0)
                return true;
            if (ready < 0)
                return false;
        }
        return false;
    }

    // Sends everything, or gives up when the client has gone, at shutdown or at the deadline.
    bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline)
    {
        while (!bytes.empty()) {
            if (stopping || Clock::now() >= deadline)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    void serve(int fd)
    {
        auto deadline = Clock::now() + connectionLimit;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!readable(fd, deadline))
                return;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t start = request.find(' ');
        size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        if (end == std::string::npos)
            return;
        std::string target = request.substr(start + 1, end - start - 1);
        Answer a{Mode::reply, "", 404};
        {
            std::lock_guard lock(mutex);
            log.push_back(target);
            if (auto it = answers.find(target.substr(0, target.find('?'))); it != answers.end())
                a = it->second;
        }
        respond(fd, a, deadline);
    }

    void respond(int fd, const Answer& a, Clock::time_point deadline)
    {
        std::string status = "HTTP/1.1 " + std::to_string(a.status) + " Whatever\r\n";
        std::string json = "Content-Type: application/json\r\nConnection: close\r\n";
        switch (a.mode) {
        case Mode::reply:
            sendAll(fd,
                    status + json + "Content-Length: " + std::to_string(a.body.size()) +
                        "\r\n\r\n" + a.body,
                    deadline);
            return;
        case Mode::drop: return;
        case Mode::partial:
            sendAll(fd,
                    status + json + "Content-Length: " + std::to_string(a.body.size()) +
                        "\r\n\r\n" + a.body.substr(0, a.body.size() / 2),
                    deadline);
            return;
        case Mode::stall:
            // The client closing its end makes the socket readable (recv gives 0).
            {
                char ignored[256];
                while (readable(fd, deadline) && ::recv(fd, ignored, sizeof ignored, 0) > 0) {
                }
                return;
            }
        case Mode::trickle:
            if (!sendAll(fd, status + json + "\r\n" + a.body, deadline))
                return;
            while (sendAll(fd, " ", deadline))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        case Mode::huge:
        case Mode::flood: {
            std::string head = status + json;
            if (a.mode == Mode::huge)
                head += "Content-Length: 1073741824\r\n";
            if (!sendAll(fd, head + "\r\n" + a.body, deadline))
                return;
            std::string block(65536, ' ');
            while (sendAll(fd, block, deadline)) {
            }
            return;
        }
        }
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> connections; // touched by the acceptor thread only, until joined
    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<std::string> log;
};

} // namespace tamsu::test
