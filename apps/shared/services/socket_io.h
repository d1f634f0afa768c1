// The agent socket's plumbing, shared by the agent's command server and the
// program's client: where the socket lives, its address, the framing of one
// JSON line per direction, the peer's user id, the private folder around the
// socket, and the lock under which only one agent binds it.
//
// Threads: everything here may be called from any thread; nothing keeps state
// besides the descriptors a caller owns.
#pragma once

#include "bridge/secret_text.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolm::AgentSocket {

// "<operation>: <system text>", such as "bind: Address already in use".
struct SocketError {
    std::string description;
    // The time allowed for a read or write ran out.
    bool timedOut = false;
    // LockFile::acquire: another holder has the lock (not a failure to open it).
    bool lockHeld = false;

    bool operator==(const SocketError &) const = default;
};

template <typename T>
using SocketResult = std::expected<T, SocketError>;

// A line is refused once more than this many bytes arrived without a line feed.
inline constexpr std::size_t maxLineBytes = 4'194'304;
// Bytes asked for by one read.
inline constexpr std::size_t readChunkBytes = 65'536;
// A socket path of this many UTF-8 bytes or more is refused. Linux's
// sun_path would take a few more; the program keeps to the portable size.
inline constexpr std::size_t pathLimitBytes = 104;

using Clock = std::chrono::steady_clock;

// An owned descriptor, closed when dropped.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) noexcept : m_fd(fd) {}
    SocketFd(SocketFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    SocketFd &operator=(SocketFd &&other) noexcept;
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;
    ~SocketFd() { reset(); }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    void reset() noexcept;

private:
    int m_fd = -1;
};

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;

    const sockaddr *raw() const { return reinterpret_cast<const sockaddr *>(&address); }
};

// "<system text for the error number>", thread-safe.
std::string systemText(int error);

// The Unix-domain address of a path; a path of pathLimitBytes or more fails
// with "socket path too long: …".
SocketResult<Address> address(std::string_view path);

// Where the agent's socket lives by default: "$XDG_RUNTIME_DIR/tolm/agent.sock",
// or, when XDG_RUNTIME_DIR is unset or not absolute, "agent.sock" in the
// program's container "${XDG_DATA_HOME:-$HOME/.local/share}/tolm" (both from
// TolmPaths). Absent when the path would be too long for a socket address.
std::optional<std::string> defaultPath();

// Reads one line: the bytes before the first line feed, or everything up to
// the end of the stream when no line feed comes. Bytes after the line feed
// are dropped. With a deadline, the whole line must arrive before it (the
// descriptor's own time-outs are not used); without one, each read waits as
// long as the descriptor's receive time-out allows. A line that passes
// maxLineBytes without a line feed fails with "message too large: …", tested
// after each read that brought no line feed.
SocketResult<SecretText> readLine(int fd, std::optional<Clock::time_point> deadline = std::nullopt);

// Writes all bytes, retrying short and interrupted writes; never raises
// SIGPIPE. The deadline works as for readLine.
SocketResult<void> writeAll(int fd, std::string_view bytes, std::optional<Clock::time_point> deadline = std::nullopt);

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peerUid(int fd);

// Whether the folder is this user's own, mode 0700 exactly, and a real
// directory rather than a symbolic link to one: only then may nobody else
// have put or replaced the socket in it.
bool folderIsPrivate(const std::string &folder);

// Creates the folder (mode 0700) when it is missing, refuses one that is not
// this user's own directory or is a symbolic link, and takes group and other
// permissions off one that has them.
SocketResult<void> preparePrivateFolder(const std::string &folder);

// The folder holding a socket path ("." for a bare name).
std::string folderOf(const std::string &path);

// An exclusive flock on the agent's lock file, held as long as the value
// lives. Only the holder may remove or bind the socket file.
class LockFile {
public:
    // Fails at once, with "lock: …", when another process (or another open
    // of the file in this one) holds the lock.
    static SocketResult<LockFile> acquire(const std::string &path);

    const std::string &path() const { return m_path; }

private:
    LockFile(std::string path, SocketFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}

    std::string m_path;
    SocketFd m_fd;
};

} // namespace tolm::AgentSocket
