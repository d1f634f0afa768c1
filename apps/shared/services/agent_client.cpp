// One exchange with the agent: connect, check who answers, write the request
// line, read the reply line.
#include "services/agent_client.h"

#include "bridge/json_io.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace tolm {

using namespace AgentSocket;

namespace {

using Command = EngineRequest::Command;

// Sends one request over a new Unix socket connection and returns the reply or the reason there is
// none. send() does the work: it picks a timeout, checks the folder and the peer, and only then
// encodes and writes the request. perform() turns a failure into an ordinary response, ping() into
// nothing, and isRunning() builds on ping().
bool setTimeouts(int fd, std::chrono::milliseconds timeout)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
    // The time is split into whole seconds and the rest: 2,500 ms becomes 2 s and 500,000 µs. The
    // limit holds for each single read or write, not for the exchange as a whole, and zero would
    // mean no limit.
    const timeval value{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

AgentClient::Failure fromSocket(SocketError error)
{
    if (error.timedOut)
        return AgentClient::TimedOut{};
    return error;
}

} // namespace

AgentClient::AgentClient(std::string path, std::chrono::milliseconds timeout, std::chrono::milliseconds probeTimeout)
    : m_path(std::move(path)), m_timeout(timeout), m_probeTimeout(probeTimeout)
{
}

std::expected<EngineResponse, AgentClient::Failure> AgentClient::send(const EngineRequest &request) const
{
    // ping and status only ask whether the agent is there, so they use the probe timeout.
    const bool probe = request.cmd == Command::ping || request.cmd == Command::status;
    const auto timeout = probe ? m_probeTimeout : m_timeout;

    auto address = AgentSocket::address(m_path);
    if (!address)
        return std::unexpected(address.error());
    // Requests carry passwords and keys: only a socket in a folder that
    // nobody else can write to, served by a process of this user, gets one.
    if (!folderIsPrivate(folderOf(m_path)))
        return std::unexpected(Unavailable{});

    const SocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::unexpected(SocketError{"socket: " + systemText(errno), false});
    if (!setTimeouts(fd.get(), timeout))
        return std::unexpected(SocketError{"socket: " + systemText(errno), false});
    // The cause is not kept: a missing socket file and a socket without a listener both mean that
    // there is no agent.
    if (::connect(fd.get(), address->raw(), address->length) != 0)
        return std::unexpected(Unavailable{});
    const auto uid = peerUid(fd.get());
    if (!uid || *uid != ::getuid())
        return std::unexpected(Unavailable{});

    auto text = encodeRecord(request);
    if (!text)
        return std::unexpected(text.error());
    std::string line;
    // Room for the text and the newline is reserved first, because growing the string would leave
    // a copy of the request in freed memory that wipe() cannot reach.
    line.reserve(text->view().size() + 1);
    line.append(text->view());
    line.push_back('\n');
    auto written = writeAll(fd.get(), line);
    // Done before the result is checked, so the copy is cleared after a failed write too.
    wipe(line);
    if (!written)
        return std::unexpected(fromSocket(written.error()));

    auto reply = readLine(fd.get());
    if (!reply)
        return std::unexpected(fromSocket(reply.error()));
    // An empty line counts as no agent instead of as malformed JSON.
    if (reply->empty())
        return std::unexpected(Unavailable{});
    auto response = decodeRecord<EngineResponse>(reply->view());
    if (!response)
        return std::unexpected(response.error());
    return std::move(*response);
}

EngineResponse AgentClient::perform(const EngineRequest &request)
{
    auto response = send(request);
    if (response)
        return std::move(*response);
    // Every failure gets code 10; only the text tells a timeout from the rest.
    const bool timedOut = std::holds_alternative<TimedOut>(response.error());
    return EngineResponse{10, timedOut ? "the agent did not answer in time" : "the agent is not running", std::nullopt,
                          std::nullopt};
}

std::optional<EngineResponse> AgentClient::ping() const
{
    auto response = send(EngineRequest(Command::ping));
    if (!response)
        return std::nullopt;
    return std::move(*response);
}

bool AgentClient::isRunning() const
{
    const auto response = ping();
    // ping() also returns replies with an error code, so the code has to be checked here.
    return response && response->code == 0;
}

} // namespace tolm
