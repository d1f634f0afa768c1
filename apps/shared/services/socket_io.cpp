// Addresses, line framing, peer credentials, the socket folder and the lock
// of the agent socket.
#include "services/socket_io.h"

#include "services/tolm_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tolm::AgentSocket {

namespace {

// Provides the blocking building blocks of the agent socket: addresses, one-line reads, full
// writes, the peer's user, the private folder and the lock file. Reads and writes take an optional
// deadline; with one, they wait in waitReady() and then transfer without blocking, in a loop until
// done. Errors come back as SocketError values, and failure() sets the second field when the
// system reports EAGAIN, that is, when the call would have had to wait. Text that may be secret is
// wiped wherever these functions release it.
SocketError failure(std::string_view operation, int error)
{
    return SocketError{std::string(operation) + ": " + systemText(error), error == EAGAIN || error == EWOULDBLOCK};
}

// Sets the same second field as failure() does for EAGAIN, so a caller can treat both as one case.
SocketError deadlinePassed(std::string_view operation)
{
    return SocketError{std::string(operation) + ": " + systemText(ETIMEDOUT), true};
}

// Overwrites a string's characters when it goes out of scope: lines carry
// passwords and keys.
struct WipeOnExit {
    std::string &text;
    ~WipeOnExit() { wipe(text); }
};

// Appends to text that may hold a secret; when the storage must grow, the
// old storage is wiped before it is freed.
void appendWiping(std::string &text, const char *bytes, std::size_t count)
{
    // A plain append would reallocate by itself and free the old characters unwiped. Growing to at
    // least twice the capacity keeps such copies rare while a long line arrives in chunks.
    if (text.size() + count > text.capacity()) {
        std::string grown;
        grown.reserve(std::max(text.capacity() * 2, text.size() + count));
        grown.append(text);
        wipe(text);
        text.swap(grown);
    }
    text.append(bytes, count);
}

// Waits until the descriptor is ready for `events` or the deadline passes.
SocketResult<void> waitReady(int fd, short events, Clock::time_point deadline, std::string_view operation)
{
    for (;;) {
        // Rounding up makes the last fraction of a millisecond a wait of 1 instead of 0, so the
        // deadline is not reported early. The time left is computed anew in each round, so
        // interruptions do not extend the wait.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return std::unexpected(deadlinePassed(operation));
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(remaining.count(), INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(failure(operation, errno));
        }
        // Ready also covers a hang-up or an error on the descriptor; the recv() or send() that
        // follows reports it. A result of 0 goes round again, where the deadline check ends the
        // loop.
        if (ready > 0)
            return {};
    }
}

} // namespace

SocketFd &SocketFd::operator=(SocketFd &&other) noexcept
{
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void SocketFd::reset() noexcept
{
    // The member becomes -1 before close() runs, so a second reset() does nothing and cannot close
    // a number that has since been given to another file.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

std::string systemText(int error)
{
    return std::generic_category().message(error);
}

SocketResult<Address> address(std::string_view path)
{
    // The limit itself is refused because the path needs room for its closing NUL.
    if (path.size() >= pathLimitBytes)
        return std::unexpected(SocketError{"socket path too long: " + systemText(ENAMETOOLONG), false});
    // An empty path would name an abstract socket, and a NUL would cut the path short.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::unexpected(failure("socket path", EINVAL));
    Address result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    // The length covers the family field, the path and the closing NUL: on Linux a path of 20
    // bytes gives 2 + 20 + 1 = 23.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

std::optional<std::string> defaultPath()
{
    std::string path = TolmPaths::socketPath().string();
    // Applies the limit of address() beforehand and also refuses relative paths, whose meaning
    // would change with the working directory.
    if (path.empty() || path.front() != '/' || path.size() >= pathLimitBytes)
        return std::nullopt;
    return path;
}

SocketResult<SecretText> readLine(int fd, std::optional<Clock::time_point> deadline)
{
    std::string buffer(readChunkBytes, '\0');
    std::string line;
    // Declared after the two strings, so these run before the strings are freed, on every way out
    // of the function.
    const WipeOnExit wipeBuffer{buffer};
    const WipeOnExit wipeLine{line};
    for (;;) {
        if (deadline) {
            if (auto ready = waitReady(fd, POLLIN, *deadline, "read"); !ready)
                return std::unexpected(ready.error());
        }
        // Readiness can be gone by the time of the call. With a deadline the read therefore does
        // not block, and EAGAIN leads back to waitReady(), which keeps the deadline in force.
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), deadline ? MSG_DONTWAIT : 0);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR || (deadline && (error == EAGAIN || error == EWOULDBLOCK)))
                continue;
            return std::unexpected(failure("read", error));
        }
        // The peer closed its side: what has arrived so far counts as the line, even without a
        // newline, and may be empty.
        if (count == 0)
            return SecretText(std::move(line));
        const auto size = static_cast<std::size_t>(count);
        // The newline is not part of the result, and bytes behind it in the same chunk are
        // dropped, so a peer must not send a second message before the first is dealt with.
        if (const void *feed = std::memchr(buffer.data(), '\n', size)) {
            appendWiping(line, buffer.data(), static_cast<std::size_t>(static_cast<const char *>(feed) - buffer.data()));
            return SecretText(std::move(line));
        }
        appendWiping(line, buffer.data(), size);
        if (line.size() > maxLineBytes)
            return std::unexpected(SocketError{"message too large: " + systemText(EMSGSIZE), false});
    }
}

SocketResult<void> writeAll(int fd, std::string_view bytes, std::optional<Clock::time_point> deadline)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (deadline) {
            if (auto ready = waitReady(fd, POLLOUT, *deadline, "write"); !ready)
                return std::unexpected(ready.error());
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default
        // end the process.
        const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
        const ssize_t count = ::send(fd, bytes.data() + written, bytes.size() - written, flags);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR || (deadline && (error == EAGAIN || error == EWOULDBLOCK)))
                continue;
            return std::unexpected(failure("write", error));
        }
        // send() may take only part of the bytes, so the next round continues behind them.
        written += static_cast<std::size_t>(count);
    }
    return {};
}

std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, recorded when the connection was made, so they do not
    // depend on anything the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool folderIsPrivate(const std::string &folder)
{
    return TolmPaths::checkPrivateDirectory(folder).has_value();
}

SocketResult<void> preparePrivateFolder(const std::string &folder)
{
    if (auto prepared = TolmPaths::ensurePrivateDirectory(folder); !prepared)
        return std::unexpected(SocketError{"folder: " + prepared.error().message(), false});
    return {};
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    // "a.sock" gives ".", "/a.sock" gives "/", and "/run/x/a.sock" gives "/run/x".
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

SocketResult<LockFile> LockFile::acquire(const std::string &path)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps the
    // descriptor out of programs started later, which would otherwise go on holding the lock.
    SocketFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(failure("lock", errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // LOCK_NB makes a lock held elsewhere fail at once; EWOULDBLOCK sets the third field,
        // which tells that case from real errors.
        if (errno != EINTR)
            return std::unexpected(SocketError{"lock: " + systemText(errno), false, errno == EWOULDBLOCK});
    }
    // The lock belongs to the open descriptor and ends when it is closed, so the descriptor moves
    // into the LockFile.
    return LockFile(path, std::move(fd));
}

} // namespace tolm::AgentSocket
