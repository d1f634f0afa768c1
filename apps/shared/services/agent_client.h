// AgentClient: the desktop program's way to the agent's engine. Each call
// connects to the agent's socket, makes sure the agent is this user's own,
// writes one request line and reads one reply line.
//
// Threads: every call blocks for its exchange (up to its time-out per read
// or write), so callers run it on the bridge's pool, never on the GUI
// thread. The client keeps no state; copies and concurrent calls are fine.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/engine_transport.h"
#include "services/socket_io.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace tolm {

class AgentClient final : public EngineTransport {
public:
    // Nobody listens, the agent is not this user's, or it closed the
    // connection without a reply.
    struct Unavailable {
        bool operator==(const Unavailable &) const = default;
    };
    // A read or write waited longer than its time-out.
    struct TimedOut {
        bool operator==(const TimedOut &) const = default;
    };
    using Failure = std::variant<AgentSocket::SocketError, Unavailable, TimedOut, BridgeError>;

    // `timeout` bounds each read and write of every command but "ping" and
    // "status", which get `probeTimeout`. The desktop program uses 180 s and
    // 3 s; the request to restart the agent before an update 3 s and 3 s.
    explicit AgentClient(std::string path, std::chrono::milliseconds timeout = std::chrono::seconds(180),
                         std::chrono::milliseconds probeTimeout = std::chrono::seconds(3));

    // One exchange.
    std::expected<EngineResponse, Failure> send(const EngineRequest &request) const;
    // send, with every failure as a reply of code 10: "the agent did not
    // answer in time" after a time-out, "the agent is not running" otherwise.
    EngineResponse perform(const EngineRequest &request) override;
    // The reply to "ping", absent on any failure.
    std::optional<EngineResponse> ping() const;
    // ping answered with code 0.
    bool isRunning() const;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_probeTimeout;
};

} // namespace tolm
