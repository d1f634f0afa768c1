// The agent socket over real Unix-domain sockets in a private temporary
// folder: the agent's answers line by line, its limits and deadlines, its
// lock and its accept loop, and the client's checks of whom it talks to.
#include "services/agent_client.h"
#include "services/agent_server.h"

#include "bridge/json_io.h"

#include "agent_socket_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using AgentSocket::SocketFd;
using Command = EngineRequest::Command;
using test::SocketPlace;
using Clock = std::chrono::steady_clock;

const std::string badRequest = "{\"code\":1,\"message\":\"bad request\"}\n";
const std::string notRunning = "the agent is not running";
const std::string tooLate = "the agent did not answer in time";

// Answers every request with its own wire text, so a test sees exactly what
// reached the handler.
EngineResponse echo(const EngineRequest &request)
{
    // A request that cannot be encoded still gets code 0 but no json, so a comparison with
    // echoed() fails.
    auto text = encodeRecord(request);
    return EngineResponse::ok(text ? std::optional(*text) : std::nullopt);
}

// Builds the exact line expected from a server that runs echo. The request text becomes a JSON
// string, so its quotes are escaped: {"v":1} comes back as {"code":0,"json":"{\"v\":1}"} and a
// line feed. nlohmann::json sorts its keys, which puts code before json.
std::string echoed(const std::string &requestText)
{
    return nlohmann::json{{"code", 0}, {"json", requestText}}.dump() + "\n";
}

// Builds a reply with just a code and a message. Comparing whole replies against it also shows
// that no payload came along.
EngineResponse notice(std::int32_t code, std::string message)
{
    return EngineResponse{code, std::move(message), std::nullopt, std::nullopt};
}

// Uses the steady clock, so a change of the system time cannot upset the timing checks. Fractions
// of a millisecond are cut off.
std::int64_t millisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---- the agent's answers -----------------------------------------------------

TEST(AgentServer, AnswersEachConnectionWithOneLineAndCloses)
{
    // The place is declared before the server, so it is destroyed after it and the folder and lock
    // outlast the server. The tests below keep this order.
    SocketPlace place;
    AgentServer server(place.path, place.lock, echo);
    ASSERT_TRUE(server.start().has_value());

    // The fields stand in the order in which the echo writes them, because the answer is compared
    // byte for byte.
    const std::string full = R"({"v":1,"cmd":"sink_add","id":7,"json":"{\"kind\":\"local\"}","path":"/x","bookmark":"Yg=="})";
    struct Case {
        const char *what;
        std::string sent;
        bool closeWriting;
        std::string answer;
    };
    // Closing the writing side ends a request just as a line feed does, and bytes after the first
    // line get no answer of their own. An unsupported version has its own code 10, whereas a
    // missing version is a bad request with code 1.
    const Case cases[] = {
        {"a ping", "{\"v\":1,\"cmd\":\"ping\"}\n", false, echoed(R"({"v":1,"cmd":"ping"})")},
        {"every field", full + "\n", false, echoed(full)},
        {"bytes after the line", "{\"v\":1,\"cmd\":\"status\"}\n{\"v\":1,\"cmd\":\"cancel\"}\n", false,
         echoed(R"({"v":1,"cmd":"status"})")},
        {"no line feed, writing side closed", "{\"v\":1,\"cmd\":\"status\"}", true, echoed(R"({"v":1,"cmd":"status"})")},
        {"version 2", "{\"v\":2,\"cmd\":\"ping\"}\n", false, "{\"code\":10,\"message\":\"protocol version\"}\n"},
        {"no version", "{\"cmd\":\"ping\"}\n", false, badRequest},
        {"an unknown command", "{\"v\":1,\"cmd\":\"fly\"}\n", false, badRequest},
        {"not JSON", "ping\n", false, badRequest},
        {"bad Base64", "{\"v\":1,\"cmd\":\"sink_add\",\"bookmark\":\"*\"}\n", false, badRequest},
        {"nothing at all", "", true, badRequest},
    };
    for (const auto &[what, sent, closeWriting, answer] : cases) {
        const auto reply = test::exchangeRaw(place.path, sent, closeWriting);
        EXPECT_EQ(reply.bytes, answer) << what;
        // The client reads until the connection ends, so this flag tells a close by the agent from
        // a wait that ran out.
        EXPECT_TRUE(reply.closed) << what;
    }
}

TEST(AgentServer, RefusesALineOverFourMebibytesAsSoonAsItArrives)
{
    SocketPlace place;
    // A deadline far off: the refusal must come from the size alone.
    AgentServer server(place.path, place.lock, echo, {.requestDeadline = 60s});
    ASSERT_TRUE(server.start().has_value());

    const std::string head = R"({"v":1,"cmd":"ping","path":")";
    const std::string tail = R"("})";
    // The head has 28 bytes and the tail 2, so 4,194,274 letters fill the line to exactly
    // 4,194,304 bytes. The line feed sent after it does not count towards the limit.
    const std::string atLimit = head + std::string(AgentSocket::maxLineBytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(atLimit.size(), 4'194'304u);
    // Its echo (4 MiB read, parsed and written back) is given as long as the
    // agent gives a request: a loaded machine took over ten seconds.
    const auto accepted = test::exchangeRaw(place.path, atLimit + "\n", false, 60s);
    // The comparison is made inside EXPECT_TRUE so that a failure prints the first 100 bytes and
    // not two texts of 4 MiB.
    EXPECT_TRUE(accepted.bytes == echoed(atLimit)) << accepted.bytes.substr(0, 100);

    // One byte more, no line feed, and the connection left open.
    const auto fd = test::connectRaw(place.path);
    ASSERT_TRUE(fd);
    const auto start = Clock::now();
    // With 28 bytes of head this sends 4,194,305 bytes and leaves the JSON unfinished. The agent
    // cannot be answering a complete request here.
    ASSERT_TRUE(test::sendRaw(fd.get(), head + std::string(AgentSocket::maxLineBytes + 1 - head.size(), 'a')));
    // Well before the agent's deadline of 60 s, even on a loaded machine.
    const auto refused = test::readToEnd(fd.get(), 40s);
    EXPECT_EQ(refused.bytes, badRequest);
    EXPECT_TRUE(refused.closed);
    EXPECT_LT(millisSince(start), 40'000);
}

// ---- deadlines and the number of connections -----------------------------------

TEST(AgentServer, ATricklingClientNeitherHoldsTheAgentNorOutlivesTheDeadline)
{
    SocketPlace place;
    AgentServer server(place.path, place.lock, echo, {.requestDeadline = 3s});
    ASSERT_TRUE(server.start().has_value());

    // One byte every 400 ms: each read succeeds well within the deadline,
    // the whole line would take more than eight seconds.
    const std::string line = "{\"v\":1,\"cmd\":\"ping\"}";
    std::atomic<bool> tricklerAnswered = false;
    auto trickler = std::async(std::launch::async, [&] {
        const auto fd = test::connectRaw(place.path);
        const auto start = Clock::now();
        std::size_t sent = 0;
        // The 30 s bound ends the loop if the agent neither answers nor closes. Once the line is
        // used up nothing more is sent, but the counter goes on, which is why the result is capped
        // at the line's length.
        for (; millisSince(start) < 30'000; ++sent) {
            if (sent < line.size() && !test::sendRaw(fd.get(), line.substr(sent, 1)))
                break;
            // The poll is both the 400 ms pause between bytes and the watch for an answer. With a
            // deadline of 3 s, about 8 of the 20 bytes go out before the agent ends the exchange.
            pollfd entry{fd.get(), POLLIN, 0};
            if (::poll(&entry, 1, 400) > 0)
                break;
        }
        std::string answer = test::readToEnd(fd.get(), 5s).bytes;
        // Set after the answer has been read, so a false value seen by the main thread means that
        // the slow exchange was still unfinished.
        tricklerAnswered = true;
        return std::tuple(answer, std::min(sent, line.size()), millisSince(start));
    });

    // Another client, served while the first one trickles on.
    const auto other = AgentClient(place.path, 5s, 5s).perform(EngineRequest(Command::status));
    EXPECT_EQ(other.code, 0) << other.message.value_or("");
    EXPECT_FALSE(tricklerAnswered) << "the second client waited for the first";

    // The deadline ended the line before its last byte: had each byte renewed
    // it, the whole ping would have come and been answered.
    const auto [answer, sent, elapsed] = trickler.get();
    EXPECT_EQ(answer, badRequest);
    EXPECT_LT(sent, line.size()) << "the deadline was renewed by each byte";
    // The trickler takes its start time after connecting, when the agent's 3 s may already be
    // running. The 100 ms of slack cover that gap.
    EXPECT_GE(elapsed, 2'900) << "the deadline came early";
}

TEST(AgentServer, ASlowHandlerDoesNotDelayAPing)
{
    SocketPlace place;
    std::promise<void> release;
    // The handler captures a copy of the shared future, and waiting on it does not consume the
    // result. Commands other than runNow skip the wait and are echoed at once.
    const auto released = release.get_future().share();
    AgentServer server(place.path, place.lock, [released](const EngineRequest &request) {
        if (request.cmd == Command::runNow)
            released.wait();
        return echo(request);
    });
    ASSERT_TRUE(server.start().has_value());

    // The ping has 2 s and the backup 10 s. A ping queued behind the blocked handler would run out
    // of time, as the handler is released after the ping has returned.
    const AgentClient client(place.path, 10s, 2s);
    auto backup = std::async(std::launch::async, [&] { return AgentClient(client).perform(EngineRequest(Command::runNow, 3)); });
    // Gives runNow time to reach the handler, so that the ping really meets a busy agent.
    std::this_thread::sleep_for(100ms);
    const auto ping = client.ping();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->code, 0);
    // The backup must still be pending at this point. Otherwise the ping would not have overtaken
    // anything.
    EXPECT_EQ(backup.wait_for(0s), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(backup.get().code, 0);
}

TEST(AgentServer, ConnectionsBeyondTheCapWaitForASlot)
{
    SocketPlace place;
    AgentServer server(place.path, place.lock, echo, {.requestDeadline = 800ms, .maxConnections = 2});
    ASSERT_TRUE(server.start().has_value());

    // Two clients that send nothing take both slots until their 800 ms deadline passes.
    const auto silent1 = test::connectRaw(place.path);
    const auto silent2 = test::connectRaw(place.path);
    ASSERT_TRUE(silent1 && silent2);
    std::this_thread::sleep_for(100ms);

    const auto start = Clock::now();
    const auto reply = AgentClient(place.path, 5s, 5s).perform(EngineRequest(Command::status));
    EXPECT_EQ(reply.code, 0) << reply.message.value_or("");
    // The clock starts about 100 ms after the silent clients connected, so a slot should come free
    // after about 700 ms. The bound of 500 ms leaves room for uneven timing.
    EXPECT_GE(millisSince(start), 500) << "a third connection was served beside two in flight";
    EXPECT_EQ(test::readToEnd(silent1.get()).bytes, badRequest);
}

// ---- who may talk to whom ------------------------------------------------------

TEST(AgentServer, ClosesSilentlyOnAPeerOfAnotherUser)
{
    SocketPlace place;
    // Atomic because the server's handler does not run on the test's thread.
    std::atomic<int> handled = 0;
    AgentServer server(place.path, place.lock, [&](const EngineRequest &request) {
        ++handled;
        return echo(request);
    });
    ASSERT_TRUE(server.start().has_value());
    // Let the other user reach the socket at all; only the agent's own check stands.
    ASSERT_EQ(::chmod(place.root.path.c_str(), 0711), 0);
    // Mode 0711 lets the other user pass through a folder without listing it. Connecting also
    // needs write permission on the socket file itself, hence the 0666 below.
    ASSERT_EQ(::chmod(place.folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(place.path.c_str(), 0666), 0);

    // The address is built before the fork because the server's threads already run in this
    // process. A child forked from a threaded program should keep to simple system calls, which is
    // what the body below does.
    const auto address = AgentSocket::address(place.path);
    ASSERT_TRUE(address.has_value());
    const char request[] = "{\"v\":1,\"cmd\":\"status\"}\n";
    // Exit 0: connected, and the agent closed without a byte.
    const int status = test::inChild([&] {
        // The group has to change first, since a process that has given up root may no longer set
        // its group. Without root this step fails and the child exits with 10.
        if (::setgid(test::otherUid) != 0 || ::setuid(test::otherUid) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, address->raw(), address->length) != 0)
            ::_exit(11);
        // The agent may have closed already (EPIPE); what counts is what comes back.
        (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        // Bounds the wait for an agent that keeps the connection open. recv then fails with an
        // error other than ECONNRESET, and the child exits with 2.
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        // Closed with our request unread, the connection ends with ECONNRESET.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            ::_exit(0);
        ::_exit(got > 0 ? 1 : 2);
    });
    EXPECT_EQ(status, 0) << "1: the agent answered another user; 2: the agent kept the connection open";
    EXPECT_EQ(handled, 0);

    // The agent goes on serving its own user.
    ASSERT_EQ(::chmod(place.folder.c_str(), 0700), 0);
    // The client refuses a folder that is open to others, so the folder must be back at 0700
    // before this call can succeed.
    EXPECT_EQ(AgentClient(place.path).perform(EngineRequest(Command::status)).code, 0);
    EXPECT_EQ(handled, 1);
}

TEST(AgentClient, SendsNothingToAServerOfAnotherUser)
{
    SocketPlace place;
    ASSERT_TRUE(AgentSocket::preparePrivateFolder(place.folder).has_value());
    const auto address = AgentSocket::address(place.path);
    ASSERT_TRUE(address.has_value());
    // The first pipe tells the parent that the impostor is listening, the second brings back how
    // many bytes it received.
    int ready[2];
    int received[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(received), 0);

    // The impostor binds in our own private folder (as root it may), then
    // listens as another user: its connections carry that user's id.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, address->raw(), address->length) != 0)
            ::_exit(10);
        if (::setgid(test::otherUid) != 0 || ::setuid(test::otherUid) != 0 || ::listen(fd, 4) != 0)
            ::_exit(11);
        (void)!::write(ready[1], "r", 1);
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0)
            ::_exit(12);
        timeval wait{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        long total = 0;
        // Counts bytes until the client closes, an error occurs or 5 s pass in silence.
        for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
            total += got;
        // A well-formed success is sent even to a client that has sent nothing. If the client
        // accepted it, the comparison with the notice below would fail.
        const char reply[] = "{\"code\":0,\"json\":\"{}\"}\n";
        ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
        (void)!::write(received[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(received[1]);
    char byte = 0;
    // Blocks until the impostor listens. The parent has closed its own writing end, so if the
    // child exits early the read returns 0 and the test fails here, where it would otherwise wait
    // without end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    const auto reply = AgentClient(place.path).perform(
        EngineRequest(Command::accountAdd, std::nullopt, SecretText(R"({"password":"hunter2"})")));
    // The caller gets the same reply as when no agent exists, so a foreign server looks like an
    // absent one.
    EXPECT_EQ(reply, notice(10, notRunning));

    // Starts at -1 so that a count which never arrived cannot pass for zero bytes.
    long total = -1;
    EXPECT_EQ(::read(received[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    EXPECT_EQ(total, 0) << "the request went to another user's process";
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    ::close(received[0]);
}

TEST(AgentClient, RefusesASocketFolderThatIsNotPrivate)
{
    SocketPlace place;
    std::atomic<int> handled = 0;
    AgentServer server(place.path, place.lock, [&](const EngineRequest &request) {
        ++handled;
        return echo(request);
    });
    ASSERT_TRUE(server.start().has_value());
    // The link leads to the private folder itself, so the only thing wrong with that path is the
    // link in it.
    const std::string link = (place.root / "link").string();
    std::filesystem::create_directory_symlink(place.folder, link);

    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::string path;
        std::function<void()> mend;
    };
    // Each case spoils the folder, tries one request and mends it again, so the cases do not build
    // on each other. The server keeps running meanwhile, which means a refusal comes from the
    // client's check and not from a missing agent.
    const Case cases[] = {
        {"readable by others", [&] { ::chmod(place.folder.c_str(), 0755); }, place.path,
         [&] { ::chmod(place.folder.c_str(), 0700); }},
        {"writable by the group", [&] { ::chmod(place.folder.c_str(), 0770); }, place.path,
         [&] { ::chmod(place.folder.c_str(), 0700); }},
        {"another user's", [&] { (void)!::chown(place.folder.c_str(), test::otherUid, test::otherUid); }, place.path,
         [&] { (void)!::chown(place.folder.c_str(), ::getuid(), ::getgid()); }},
        {"through a symbolic link", [] {}, link + "/agent.sock", [] {}},
    };
    for (const auto &[what, spoil, path, mend] : cases) {
        spoil();
        EXPECT_EQ(AgentClient(path).perform(EngineRequest(Command::status)), notice(10, notRunning)) << what;
        mend();
        EXPECT_EQ(handled, 0) << what;
    }
    // With the folder mended the same server answers, which shows that the refusals had no other
    // cause.
    EXPECT_EQ(AgentClient(place.path).perform(EngineRequest(Command::status)).code, 0);
}

// ---- the client's failures -----------------------------------------------------

TEST(AgentClient, ReportsNoAgentAtOnce)
{
    SocketPlace place;
    ASSERT_TRUE(AgentSocket::preparePrivateFolder(place.folder).has_value());
    const std::string stale = place.folder + "/stale.sock";
    {
        // Binding creates the socket file, and closing the descriptor does not remove it. What
        // stays behind is a file with no listener, as after a crash.
        const auto address = AgentSocket::address(stale);
        const SocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(fd.get(), address->raw(), address->length), 0);
    }
    const std::pair<const char *, std::string> cases[] = {
        {"no socket file", place.path},
        {"a socket file nobody listens on", stale},
        {"no folder", (place.root / "missing" / "agent.sock").string()},
        {"a path too long", place.folder + "/" + std::string(120, 'a')},
    };
    for (const auto &[what, path] : cases) {
        const auto start = Clock::now();
        // Both timeouts are 30 s, far above the limit of 1 s checked below, so a failure found by
        // waiting would not pass.
        const AgentClient client(path, 30s, 30s);
        EXPECT_EQ(AgentClient(client).perform(EngineRequest(Command::status)), notice(10, notRunning)) << what;
        // Where perform() describes the failure in a reply, ping() returns no value.
        EXPECT_FALSE(client.ping().has_value()) << what;
        EXPECT_FALSE(client.isRunning()) << what;
        EXPECT_LT(millisSince(start), 1'000) << what;
    }
}

TEST(AgentClient, TimesOutAfterTheTimeOfItsCommand)
{
    SocketPlace place;
    AgentServer server(place.path, place.lock, [](const EngineRequest &request) {
        // The delay of 700 ms lies between the two timeouts used below, 200 ms and 5 s, so the
        // result shows which of them applied to a command.
        std::this_thread::sleep_for(700ms);
        return echo(request);
    });
    ASSERT_TRUE(server.start().has_value());

    struct Case {
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds probeTimeout;
        Command command;
        bool answered;
    };
    // The probe timeout covers status and ping, the general one runNow and keyStatus. With {5s,
    // 200ms}, status gives up after 200 ms while runNow waits out the 700 ms and is answered. The
    // swapped pair turns both results round.
    const Case cases[] = {
        {5s, 200ms, Command::status, false},
        {5s, 200ms, Command::ping, false},
        {5s, 200ms, Command::runNow, true},
        {200ms, 5s, Command::runNow, false},
        {200ms, 5s, Command::keyStatus, false},
        {200ms, 5s, Command::status, true},
    };
    for (const auto &[timeout, probeTimeout, command, answered] : cases) {
        const auto reply = AgentClient(place.path, timeout, probeTimeout).perform(EngineRequest(command));
        if (answered)
            EXPECT_EQ(reply.code, 0) << EngineRequest::wireName(command);
        else
            EXPECT_EQ(reply, notice(10, tooLate)) << EngineRequest::wireName(command);
    }
    // ping() and isRunning() follow the probe timeout too: 200 ms is too short for this handler, 5
    // s is enough.
    EXPECT_FALSE(AgentClient(place.path, 5s, 200ms).ping().has_value());
    EXPECT_TRUE(AgentClient(place.path, 200ms, 5s).isRunning());
}

// ---- start, lock and accept loop -----------------------------------------------

TEST(AgentServer, ReplacesAStaleSocketFile)
{
    SocketPlace place;
    ASSERT_TRUE(AgentSocket::preparePrivateFolder(place.folder).has_value());
    {
        const auto address = AgentSocket::address(place.path);
        const SocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(fd.get(), address->raw(), address->length), 0);
    }
    AgentServer server(place.path, place.lock, echo);
    ASSERT_TRUE(server.start().has_value());
    EXPECT_TRUE(AgentClient(place.path).isRunning());
    struct stat info {};
    ASSERT_EQ(::stat(place.path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(AgentServer, ASecondAgentLeavesTheFirstOnesSocketAlone)
{
    SocketPlace place;
    // Held by pointer so that the test can destroy it midway and free the lock. The two servers
    // answer "1" and "2", which shows who is serving.
    auto first = std::make_unique<AgentServer>(place.path, place.lock,
                                               [](const EngineRequest &) { return EngineResponse::ok(SecretText("1")); });
    ASSERT_TRUE(first->start().has_value());
    struct stat before {};
    ASSERT_EQ(::stat(place.path.c_str(), &before), 0);

    const auto second = [&place] {
        return std::make_unique<AgentServer>(place.path, place.lock,
                                             [](const EngineRequest &) { return EngineResponse::ok(SecretText("2")); });
    };
    auto refused = second();
    const auto started = refused->start();
    ASSERT_FALSE(started.has_value());
    // rfind with position 0 can match at the start alone, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(started.error().description.rfind("lock: ", 0), 0u) << started.error().description;
    struct stat after {};
    ASSERT_EQ(::stat(place.path.c_str(), &after), 0);
    // An unchanged inode number shows that the refused server did not remove and recreate the
    // socket file. It has to take the lock before it touches the path.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(AgentClient(place.path).perform(EngineRequest(Command::status)).json, SecretText("1"));
    // Destroying the refused server must not clean up a path that belongs to the first one.
    refused.reset();
    EXPECT_EQ(::stat(place.path.c_str(), &after), 0) << "a server that never started removed the socket";

    // Once the first one is gone, the lock and the path are free.
    first.reset();
    auto next = second();
    ASSERT_TRUE(next->start().has_value());
    EXPECT_EQ(AgentClient(place.path).perform(EngineRequest(Command::status)).json, SecretText("2"));
}

TEST(AgentServer, StartsUnderALockItsCallerAlreadyHolds)
{
    SocketPlace place;
    auto lock = AgentSocket::LockFile::acquire(place.lock);
    ASSERT_TRUE(lock.has_value());
    AgentServer server(place.path, place.lock, echo);
    // The lock is moved into the server, so it stays held without a gap between the caller's
    // acquiring it and the start.
    ASSERT_TRUE(server.start(std::move(*lock)).has_value());
    EXPECT_TRUE(AgentClient(place.path).isRunning());
    // The lock also shuts out a second acquire from the same process, which lets the test check it
    // without a child.
    EXPECT_FALSE(AgentSocket::LockFile::acquire(place.lock).has_value()) << "the server let go of the lock";
}

TEST(AgentServer, RefusesASocketFolderItCannotKeepPrivate)
{
    SocketPlace place;
    ASSERT_EQ(::mkdir(place.folder.c_str(), 0755), 0);
    {
        // The scope ends this server before the next one is made. Otherwise the second start would
        // fail on the lock and not on the folder.
        AgentServer widened(place.path, place.lock, echo);
        ASSERT_TRUE(widened.start().has_value());
        EXPECT_TRUE(AgentSocket::folderIsPrivate(place.folder)) << "the folder kept its group and other permissions";
    }
    // Excess permissions on one's own folder are repaired, but a folder owned by someone else is
    // refused, even though a test able to run this chown could change its mode.
    ASSERT_EQ(::chown(place.folder.c_str(), test::otherUid, test::otherUid), 0);
    AgentServer foreign(place.path, place.lock, echo);
    const auto started = foreign.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().description.rfind("folder: " + place.folder + ": belongs to another user", 0), 0u)
        << started.error().description;
}

TEST(AgentServer, AnAcceptErrorThatWillNotPassClosesTheSocketAndEndsTheAgent)
{
    SocketPlace place;
    // A promise takes a single value and a second set_value throws, so the callback must run no
    // more than once. It is declared before the server because the callback refers to it.
    std::promise<void> fatal;
    auto ended = fatal.get_future();
    AgentServer server(place.path, place.lock, echo, {}, [&fatal] { fatal.set_value(); });
    ASSERT_TRUE(server.start().has_value());

    // A listening socket shut down makes accept fail with EINVAL.
    ASSERT_EQ(::shutdown(server.listener(), SHUT_RDWR), 0);
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
    // These checks follow as soon as the callback has fired, so the server must close its listener
    // and remove the socket file before it calls back.
    EXPECT_EQ(server.listener(), -1);
    EXPECT_FALSE(std::filesystem::exists(place.path));
    EXPECT_EQ(AgentClient(place.path).perform(EngineRequest(Command::status)), notice(10, notRunning));
}

TEST(AgentServer, AcceptGoesOnAfterRunningOutOfDescriptors)
{
    SocketPlace place;
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);

    // The server runs in a child because the descriptor limit applies to a whole process. Lowering
    // it here would also hit the test program and its client.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> fatal = false;
        AgentServer server(place.path, place.lock,
                           [](const EngineRequest &) { return EngineResponse::ok(SecretText("child")); }, {},
                           [&fatal] { fatal = true; });
        if (!server.start())
            ::_exit(10);
        // dup returns the lowest free number, and closing it at once makes this a probe that
        // leaves nothing open.
        const auto lowestFreeDescriptor = [&] {
            const int lowest = ::dup(ready[1]);
            ::close(lowest);
            return lowest;
        };
        // Linux lists one entry per thread in this folder, so their number is the count of live
        // threads.
        const auto threads = [] {
            const std::filesystem::directory_iterator tasks("/proc/self/task");
            return std::distance(begin(tasks), end(tasks));
        };
        // No thread of the server may begin or end while the limit is low: a
        // thread's first and last steps under the sanitizers need a pipe of
        // their own. One answered call has the accepting thread waiting for
        // the next caller; its connection and its thread are gone before the
        // limit falls.
        const int lowestBefore = lowestFreeDescriptor();
        const auto threadsBefore = threads();
        if (AgentClient(place.path, 10s, 10s).perform(EngineRequest(Command::status)) !=
            EngineResponse::ok(SecretText("child")))
            ::_exit(13);
        // Waits until descriptors and threads are back at their earlier numbers, or exits with 14
        // after 10 s.
        for (const auto deadline = Clock::now() + 10s;
             lowestFreeDescriptor() != lowestBefore || threads() != threadsBefore;) {
            if (Clock::now() > deadline)
                ::_exit(14);
            std::this_thread::sleep_for(5ms);
        }
        // No descriptor is free below the limit: the next accept gets EMFILE.
        rlimit limits{};
        ::getrlimit(RLIMIT_NOFILE, &limits);
        const rlimit saved = limits;
        // The limit is one above the highest number allowed. If 9 is the lowest free descriptor, a
        // limit of 9 permits 0 to 8, and those are in use.
        const int lowestFree = lowestFreeDescriptor();
        limits.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0)
            ::_exit(11);
        (void)!::write(ready[1], "r", 1);
        // The parent connects during this pause. The kernel completes the connection in the listen
        // queue, so the client simply waits until the limit is restored and accept can succeed.
        std::this_thread::sleep_for(700ms);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        // Keeps the server alive until the parent has its reply. Exit status 12 then reports that
        // the shortage was taken for a fatal error.
        char byte = 0;
        (void)!::read(done[0], &byte, 1);
        ::_exit(fatal ? 12 : 0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    const auto start = Clock::now();
    const auto reply = AgentClient(place.path, 10s, 10s).perform(EngineRequest(Command::status));
    EXPECT_EQ(reply, EngineResponse::ok(SecretText("child")));
    // The child holds the limit down for 700 ms, and the parent's clock starts shortly after that
    // began. An answer before 500 ms would mean that accept was not held up.
    EXPECT_GE(millisSince(start), 500) << "the child never ran out of descriptors";
    (void)!::write(done[1], "d", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    ::close(done[1]);
}

// ---- addresses and the default place -------------------------------------------

TEST(AgentSocket, AddressesUpToOneHundredAndThreeBytes)
{
    const std::string folder = "/tmp/";
    // The 5 bytes of the folder and 98 letters make 103. The length checked below counts one more
    // for the closing zero byte, which gives 104.
    const auto fits = AgentSocket::address(folder + std::string(103 - folder.size(), 'a'));
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->length, offsetof(sockaddr_un, sun_path) + 104);
    EXPECT_EQ(AgentSocket::address(folder + std::string(104 - folder.size(), 'a')).error(),
              (AgentSocket::SocketError{"socket path too long: File name too long", false}));
}

TEST(AgentSocket, DefaultPathPrefersTheRuntimeFolder)
{
    struct Case {
        const char *runtime;
        const char *data;
        const char *home;
        std::optional<std::string> path;
    };
    // With "/tolm/agent.sock" (16 bytes) after them: 103 and 104 bytes.
    const std::string fits = "/" + std::string(86, 'r');
    const std::string tooLong = fits + "r";
    // A null pointer stands for an unset variable. Empty and relative values are passed over for
    // the next candidate, but a runtime folder that makes the path too long gives no path at all,
    // without falling back to the home folder. The fitting one has 87 bytes, and 87 + 16 = 103.
    const Case cases[] = {
        {"/run/user/1000", "/d", "/home/u", "/run/user/1000/tolm/agent.sock"},
        {nullptr, "/d", "/home/u", "/d/tolm/agent.sock"},
        {"relative", nullptr, "/home/u", "/home/u/.local/share/tolm/agent.sock"},
        {"", "", "/home/u", "/home/u/.local/share/tolm/agent.sock"},
        {fits.c_str(), nullptr, "/home/u", fits + "/tolm/agent.sock"},
        {tooLong.c_str(), nullptr, "/home/u", std::nullopt},
    };
    // Keeps unset apart from set but empty, since the table tests both.
    const auto set = [](const char *name, const char *value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const auto &[runtime, data, home, path] : cases) {
        set("XDG_RUNTIME_DIR", runtime);
        set("XDG_DATA_HOME", data);
        set("HOME", home);
        EXPECT_EQ(AgentSocket::defaultPath(), path) << (runtime ? runtime : "-") << " " << (home ? home : "-");
    }
}

} // namespace
} // namespace tolm
