// AgentServer: the agent's command server on its Unix-domain socket. Each
// connection carries one JSON request line from the desktop program and gets
// one JSON reply line back; the agent's handler decides what a request does.
//
// Threads: one accept thread ("tolm-agent-sock") accepts connections and
// checks the peer; each accepted connection is read, decoded, handled and
// answered on a thread of its own, so neither a slow client nor a slow
// handler holds up the others. At most `maxConnections` connections are in
// flight; further ones wait in the listen backlog until one ends. start() and
// the destructor belong to the thread that owns the server.
#pragma once

#include "bridge/engine_request.h"
#include "services/socket_io.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tolm {

class AgentServer {
public:
    // Runs on a connection's own thread, possibly on several at once; must
    // not throw.
    using Handler = std::function<EngineResponse(const EngineRequest &request)>;
    // What happens when accepting fails for good. The default ends the
    // process with a failure status, so the service manager starts a fresh
    // agent.
    using FatalAction = std::function<void()>;

    struct Limits {
        // A request line must arrive whole within this time of the
        // connection being accepted, and a reply must be written within it.
        std::chrono::milliseconds requestDeadline{10'000};
        std::size_t maxConnections = 32;
    };

    AgentServer(std::string path, std::string lockPath, Handler handler);
    AgentServer(std::string path, std::string lockPath, Handler handler, Limits limits,
                FatalAction onFatal = exitProcess);
    // Stops accepting, removes the socket file, waits for the connections in
    // flight to be answered and gives up the lock.
    ~AgentServer();
    AgentServer(const AgentServer &) = delete;
    AgentServer &operator=(const AgentServer &) = delete;

    // Takes the lock at lockPath, prepares the socket's folder (created 0700,
    // ours, not a symbolic link), replaces any socket file left by an agent
    // that died, binds (mode 0600), listens and starts the accept thread.
    // Fails with nothing listening and the socket file untouched when another
    // agent holds the lock. Called once.
    AgentSocket::SocketResult<void> start();
    // The same with the lock already taken by the caller (the agent holds it
    // from its start as its single-instance lock). The server keeps the lock
    // only when it starts; on failure the caller still holds it.
    AgentSocket::SocketResult<void> start(AgentSocket::LockFile &&heldLock);

    const std::string &path() const;
    // The listening socket, -1 before start() and after a fatal accept error.
    int listener() const;

    static void exitProcess();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tolm
