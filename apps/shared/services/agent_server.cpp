// The agent's command server: lock, bind, the accept loop with its peer check
// and its answer to running out of descriptors, and one thread per request.
#include "services/agent_server.h"

#include "bridge/json_io.h"

#include <QLoggingCategory>

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// Serves one request per connection on a Unix-domain socket. start() binds under the lock file and
// launches acceptLoop(), which waits for a free slot, accepts, checks the peer's user and hands
// the connection to a detached thread running serve(). These threads share one State: its mutex
// guards the stopping flag and the count of connections in flight, and its condition variable
// reports changes to either. The destructor sets the flag, joins the accept thread and then waits
// for the count to reach zero.
Q_LOGGING_CATEGORY(agentSocketLog, "tolm.agent-socket")

namespace tolm {

using namespace AgentSocket;

namespace {

constexpr int listenBacklog = 16;
constexpr std::chrono::milliseconds firstBackoff{100};
constexpr std::chrono::milliseconds longestBackoff{1000};

EngineResponse fixedReply(std::int32_t code, const char *message)
{
    return EngineResponse{code, message, std::nullopt, std::nullopt};
}

// Accept failures that pass once descriptors or memory are given back.
bool isShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Linux takes at most 15 bytes and the terminator; "tolm-agent-sock" is exactly 15, and a longer
// name would be refused, not cut.
void nameThread(const char *name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace

struct AgentServer::State {
    State(std::string path, std::string lockPath, Handler handler, Limits limits, FatalAction onFatal)
        : path(std::move(path)), lockPath(std::move(lockPath)), handler(std::move(handler)), limits(limits),
          onFatal(std::move(onFatal))
    {
    }

    const std::string path;
    const std::string lockPath;
    const Handler handler;
    const Limits limits;
    const FatalAction onFatal;

    std::optional<LockFile> lock;
    std::thread acceptThread;

    // Guards everything below.
    std::mutex mutex;
    // Has two kinds of waiter: the accept loop, for a free slot or for stopping, and the
    // destructor, for the last request. Hence notify_all throughout.
    std::condition_variable changed;
    SocketFd listener;
    // A copy of the listener's number, atomic so that AgentServer::listener() and the accept loop
    // can read it without the mutex.
    std::atomic<int> listenerNumber{-1};
    std::size_t inFlight = 0;
    bool stopping = false;

    void acceptLoop(const std::shared_ptr<State> &self);
    void acceptFailedForGood(int error);
    void serve(SocketFd connection);
    void reply(int fd, const EngineResponse &response);
    void connectionEnded();
};

void AgentServer::State::acceptLoop(const std::shared_ptr<State> &self)
{
    nameThread("tolm-agent-sock");
    const int listenFd = listenerNumber.load();
    auto backoff = firstBackoff;
    for (;;) {
        {
            std::unique_lock guard(mutex);
            // Only this thread raises inFlight, so between this test and the increment below the
            // count can only fall and the limit holds. With a limit of 32, the 33rd caller is not
            // accepted until a request ends.
            changed.wait(guard, [&] { return stopping || inFlight < limits.maxConnections; });
            if (stopping)
                return;
        }
        // A caller is awaited in poll, not in accept: an accept that waits has
        // already taken the descriptor it will return, so a shortage would
        // go unseen until the call after. Stopping shuts the socket down,
        // which ends the wait as well.
        pollfd caller{listenFd, POLLIN, 0};
        if (::poll(&caller, 1, -1) < 0 && errno == EINTR)
            continue;
        SocketFd connection(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            const int error = errno;
            std::unique_lock guard(mutex);
            // Looked at before the error itself: the destructor sets stopping before it shuts the
            // socket down, so an accept that fails because of the shutdown ends the loop quietly
            // instead of counting as fatal.
            if (stopping)
                return;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (!isShortage(error)) {
                // acceptFailedForGood() locks the same mutex, which is not recursive; keeping it
                // here would deadlock.
                guard.unlock();
                acceptFailedForGood(error);
                return;
            }
            qCWarning(agentSocketLog, "accept failed: %d, trying again in %lld ms", error,
                      static_cast<long long>(backoff.count()));
            // Waiting releases the mutex, so running requests can end and give back their
            // descriptors. Their notifications do not cut the pause short, as only stopping
            // satisfies the condition.
            if (changed.wait_for(guard, backoff, [&] { return stopping; }))
                return;
            // Successive failures pause for 100, 200, 400, 800 and then 1000 ms, where it stays
            // until an accept succeeds.
            backoff = std::min(backoff * 2, longestBackoff);
            continue;
        }
        backoff = firstBackoff;

        const auto uid = peerUid(connection.get());
        if (!uid || *uid != ::getuid()) {
            qCCritical(agentSocketLog, "refused a peer of another user");
            continue;
        }

        std::unique_lock guard(mutex);
        // Counted before the thread exists; if serve() did it, the destructor could find zero
        // while a request was still about to start.
        ++inFlight;
        guard.unlock();
        try {
            // The destructor waits for every request, but the thread keeps the
            // state alive itself so that its last unlock never touches freed memory.
            std::thread([self, connection = std::move(connection)]() mutable { self->serve(std::move(connection)); })
                .detach();
        } catch (const std::system_error &error) {
            // The connection was moved into the closure and is closed with it, so the client gets
            // no reply; only the slot is left to give back.
            qCWarning(agentSocketLog, "cannot start a thread for a request: %s", error.what());
            connectionEnded();
        }
    }
}

void AgentServer::State::acceptFailedForGood(int error)
{
    qCCritical(agentSocketLog, "accept failed: %d, closing the socket", error);
    {
        std::lock_guard guard(mutex);
        listener.reset();
        listenerNumber = -1;
        // Still ours: the lock is held until the server goes.
        ::unlink(path.c_str());
    }
    // Called without the mutex, but on the accept thread: an action that returns must not destroy
    // the server here, since the destructor joins this very thread.
    onFatal();
}

void AgentServer::State::serve(SocketFd connection)
{
    nameThread("tolm-agent-req");
    const auto deadline = Clock::now() + limits.requestDeadline;
    auto line = readLine(connection.get(), deadline);
    if (!line) {
        qCDebug(agentSocketLog, "request not read: %s", line.error().description.c_str());
        reply(connection.get(), fixedReply(1, "bad request"));
    } else if (auto request = decodeRecord<EngineRequest>(line->view()); !request) {
        reply(connection.get(), fixedReply(1, "bad request"));
    } else if (request->v != 1) {
        // Answered before the handler is called, so the handler sees version 1 requests only.
        reply(connection.get(), fixedReply(10, "protocol version"));
    } else {
        reply(connection.get(), handler(*request));
    }
    // Closed before the slot is given back, so the descriptor is already free when the accept loop
    // or the destructor wakes.
    connection.reset();
    connectionEnded();
}

void AgentServer::State::reply(int fd, const EngineResponse &response)
{
    auto text = encodeRecord(response);
    if (!text)
        return;
    std::string line;
    // Room for the newline as well: growing the string in push_back would leave a copy of the
    // reply in the old buffer, out of reach of wipe(line).
    line.reserve(text->view().size() + 1);
    line.append(text->view());
    line.push_back('\n');
    // A client that went away is no concern of the agent's.
    (void)writeAll(fd, line, Clock::now() + limits.requestDeadline);
    wipe(line);
}

void AgentServer::State::connectionEnded()
{
    std::lock_guard guard(mutex);
    --inFlight;
    changed.notify_all();
}

AgentServer::AgentServer(std::string path, std::string lockPath, Handler handler)
    : AgentServer(std::move(path), std::move(lockPath), std::move(handler), Limits{})
{
}

AgentServer::AgentServer(std::string path, std::string lockPath, Handler handler, Limits limits, FatalAction onFatal)
    : m_state(std::make_shared<State>(std::move(path), std::move(lockPath), std::move(handler), limits,
                                      std::move(onFatal)))
{
}

AgentServer::~AgentServer()
{
    State &state = *m_state;
    {
        std::lock_guard guard(state.mutex);
        state.stopping = true;
        // Wakes the accept thread out of accept().
        if (state.listener)
            ::shutdown(state.listener.get(), SHUT_RDWR);
        state.changed.notify_all();
    }
    // Joined before the count is awaited, because only the accept thread raises it. The listener
    // stays open until after the join, so that the thread never polls a closed or reused number.
    if (state.acceptThread.joinable())
        state.acceptThread.join();
    std::unique_lock guard(state.mutex);
    state.changed.wait(guard, [&] { return state.inFlight == 0; });
    // Empty if start() never succeeded or accepting failed for good; the socket file is then left
    // alone. Otherwise it is removed while the lock is still held, so it cannot be a successor's.
    if (state.listener) {
        state.listener.reset();
        state.listenerNumber = -1;
        ::unlink(state.path.c_str());
    }
}

SocketResult<void> AgentServer::start()
{
    auto lock = LockFile::acquire(m_state->lockPath);
    if (!lock)
        return std::unexpected(lock.error());
    return start(std::move(*lock));
}

SocketResult<void> AgentServer::start(LockFile &&heldLock)
{
    State &state = *m_state;
    // After a fatal accept error the listener is empty but the thread is still joinable, so a
    // second start is refused then too.
    if (state.listener || state.acceptThread.joinable())
        return std::unexpected(SocketError{"listen: " + systemText(EALREADY), false});
    auto address = AgentSocket::address(state.path);
    if (!address)
        return std::unexpected(address.error());
    if (auto folder = preparePrivateFolder(folderOf(state.path)); !folder)
        return std::unexpected(folder.error());

    SocketFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::unexpected(SocketError{"socket: " + systemText(errno), false});
    // Under the lock, whatever is at the path was left by an agent that is gone.
    ::unlink(state.path.c_str());
    if (::bind(listener.get(), address->raw(), address->length) != 0)
        return std::unexpected(SocketError{"bind: " + systemText(errno), false});
    ::chmod(state.path.c_str(), 0600);
    // Nobody can connect before listen, so the mode set above comes ahead of the first connection.
    if (::listen(listener.get(), listenBacklog) != 0) {
        // Saved because unlink may overwrite errno.
        const int error = errno;
        ::unlink(state.path.c_str());
        return std::unexpected(SocketError{"listen: " + systemText(error), false});
    }

    // Taken over only past the last error return, so that on those failures heldLock still belongs
    // to the caller.
    state.lock.emplace(std::move(heldLock));
    // Must be set before the accept thread starts, which reads it once on entry.
    state.listenerNumber = listener.get();
    {
        std::lock_guard guard(state.mutex);
        state.listener = std::move(listener);
    }
    state.acceptThread = std::thread([self = m_state] { self->acceptLoop(self); });
    return {};
}

const std::string &AgentServer::path() const
{
    return m_state->path;
}

int AgentServer::listener() const
{
    return m_state->listenerNumber.load();
}

void AgentServer::exitProcess()
{
    std::_Exit(EXIT_FAILURE);
}

} // namespace tolm
