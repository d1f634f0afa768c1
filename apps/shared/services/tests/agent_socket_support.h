// What the agent socket tests share: a private temporary place for the
// socket and its lock, a raw client that sends exact bytes and reads every
// byte until the agent closes, and a child process under another user id.
#pragma once

#include "services/socket_io.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tolm::test {

// The user the tests run foreign processes as.
inline constexpr uid_t otherUid = 65534;

struct SocketPlace {
    TempDir root{"tolm-socket"};
    std::string folder = (root / "run").string();
    std::string path = folder + "/agent.sock";
    std::string lock = (root / "agent.lock").string();
};

inline AgentSocket::SocketFd connectRaw(const std::string &path)
{
    auto address = AgentSocket::address(path);
    EXPECT_TRUE(address.has_value());
    AgentSocket::SocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!address || !fd || ::connect(fd.get(), address->raw(), address->length) != 0)
        return {};
    return fd;
}

inline bool sendRaw(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

struct RawReply {
    std::string bytes;
    bool closed = false;  // the agent closed the connection
};

// Reads until the other side closes or `wait` passes.
inline RawReply readToEnd(int fd, std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    RawReply reply;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return reply;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            reply.closed = true;
            return reply;
        }
        reply.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// One raw exchange: connect, send the bytes, optionally close the writing
// side, read to the end (or until `wait` has passed).
inline RawReply exchangeRaw(const std::string &path, std::string_view bytes, bool closeWriting = false,
                            std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    const auto fd = connectRaw(path);
    if (!fd) {
        ADD_FAILURE() << "cannot connect to " << path;
        return {};
    }
    EXPECT_TRUE(sendRaw(fd.get(), bytes));
    if (closeWriting)
        ::shutdown(fd.get(), SHUT_WR);
    return readToEnd(fd.get(), wait);
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally). The body ends the child with _exit; returning
// from it exits with 0.
inline int inChild(const std::function<void()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    if (child < 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tolm::test
