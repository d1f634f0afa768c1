// A loopback TCP proxy with a gate: while the gate is shut, bytes wait in
// the sockets in both directions, so whatever talks through it (the engine's
// IMAP connection during a backup) stands still until the test opens it
// again. Connections are accepted either way. Every wait is bounded; the
// destructor ends all connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolm::test {

// One thread accepts, and each connection gets a worker that copies both directions. The test's
// thread steers them only through the atomic flags, which the loops look at on each turn.
class GateProxy {
public:
    explicit GateProxy(std::uint16_t targetPort) : m_targetPort(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the kernel picks a free one at bind() and getsockname() reads
        // it back for port().
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("gate proxy: listen");
        m_port = ntohs(address.sin_port);
        // Started last, when the socket already listens and m_port is set.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~GateProxy()
    {
        m_stop = true;
        // The acceptor is joined first, so no worker can be added while the workers are being
        // joined.
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (auto &worker : m_workers)
            worker.join();
        ::close(m_listener);
    }

    GateProxy(const GateProxy &) = delete;
    GateProxy &operator=(const GateProxy &) = delete;

    std::uint16_t port() const { return m_port; }
    void shut()
    {
        // Cleared before the gate shuts; the other way round could wipe out a wait that a worker
        // had just noted.
        m_holding = false;
        m_open = false;
    }
    void open() { m_open = true; }
    // Bytes from a client have waited at the gate since it was last shut.
    bool holding() const { return m_holding; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            // The 50 ms limit lets the loop notice m_stop when nobody connects.
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            target.sin_port = htons(m_targetPort);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            std::lock_guard lock(m_mutex);
            // The worker now owns both descriptors, and pump() closes them. Its thread object
            // stays in the list until the destructor joins it.
            m_workers.emplace_back([this, client, server] { pump(client, server); });
        }
    }

    void pump(int client, int server)
    {
        char buffer[16384];
        bool done = false;
        while (!m_stop && !done) {
            // Looks without reading, so the bytes stay in the kernel's buffers. The gate is
            // checked once per round: data already read is still passed on if the gate shuts
            // meanwhile.
            if (!m_open) {
                pollfd waiting{client, POLLIN, 0};
                if (::poll(&waiting, 1, 0) > 0)
                    m_holding = true;
                // Waiting bytes make poll() return at once, so without the sleep this loop would
                // spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2 && !done; ++i) {
                // Hangups and errors count too, so that the read below sees them and ends the
                // pair.
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    done = true;
                    break;
                }
                const int to = ends[i].fd == client ? server : client;
                // send() may take less than offered: if 10000 of 16384 bytes go out, the next turn
                // sends the remaining 6384 from offset 10000.
                for (ssize_t sent = 0; sent < got;) {
                    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by
                    // default ends the whole test program.
                    const ssize_t wrote = ::send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                    if (wrote <= 0) {
                        done = true;
                        break;
                    }
                    sent += wrote;
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    std::uint16_t m_targetPort;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{true};
    std::atomic<bool> m_holding{false};
    std::thread m_acceptor;
    // Guards m_workers.
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

} // namespace tolm::test
