// The real TolmAgent program, started the way the user's service manager
// starts it (its parent's pid in MANAGERPID, the unit's XPC_SERVICE_NAME),
// with a home of its own: refusals, one agent per user, its socket, the
// restart into a newer build, the orderly stop, a scheduled backup from
// Dovecot with no application running, and a backup whose disk fills up.
#include "services/agent_client.h"

#include "bridge/engine_client.h"

#include "destinations/destination_presence.h"
#include "index/status_pill.h"
#include "index/tolm_index.h"
#include "notifications/notification_state.h"
#include "services/tolm_settings.h"

#include "backup_run_probe.h"
#include "dovecot_user.h"
#include "gate_proxy.h"
#include "mail_peers.h"
#include "peer_env.h"
#include "temp_dir.h"
#include "read_only_mount.h"
#include "tmpfs_mount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Command = EngineRequest::Command;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char *agentIdentifier = "com.dunmarrow.tolm.agent";

// How a child ended: its exit status, or the signal that ended it.
struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
};

class AgentProgram : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *dir : {"home", "data", "config", "run", "bin"})
            fs::create_directories(m_root / dir);
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        // A copy of the program beside its info file, so a test can install
        // a "newer build" underneath the running agent.
        const fs::path program = TOLM_AGENT_PROGRAM;
        fs::copy_file(program, m_program);
        fs::copy_file(program.string() + ".info.json", m_program.string() + ".info.json");
        m_env = {{"HOME", (m_root / "home").string()},
                 {"XDG_DATA_HOME", (m_root / "data").string()},
                 {"XDG_CONFIG_HOME", (m_root / "config").string()},
                 {"XDG_RUNTIME_DIR", (m_root / "run").string()},
                 {"PATH", "/usr/bin:/bin"},
                 {"MANAGERPID", std::to_string(::getpid())},
                 {"XPC_SERVICE_NAME", agentIdentifier},
                 {"QT_LOGGING_RULES", "tolm.*.info=true"}};
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"})
            if (const char *value = std::getenv(name))
                m_env[name] = value;
    }

    void TearDown() override
    {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program with the environment as it stands; its standard
    // error goes to a log file of its own.
    pid_t start(const std::string &logName = "agent.log")
    {
        std::vector<std::string> env;
        for (const auto &[name, value] : m_env)
            env.push_back(name + "=" + value);
        std::vector<char *> envp;
        for (auto &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = m_program.string();
        char *argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (m_root / logName).string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(pid);
        return pid;
    }

    // Waits at most `limit` for the child to end.
    std::optional<Ending> wait(pid_t pid, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            int status = 0;
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                std::erase(m_children, pid);
                if (WIFEXITED(status))
                    return Ending{true, WEXITSTATUS(status), 0};
                return Ending{false, -1, WTERMSIG(status)};
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string log(const std::string &name = "agent.log") const
    {
        std::ifstream in(m_root / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string socketPath() const { return (m_root / "run" / "tolm" / "agent.sock").string(); }

    // The agent's reply, once its socket answers (at most `limit`).
    std::optional<EngineResponse> ask(const EngineRequest &request, std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            EngineResponse reply = AgentClient(socketPath(), 60s, 5s).perform(request);
            if (reply.code != 10)
                return reply;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    void setBuildOnDisk(const std::string &build)
    {
        const fs::path info = m_program.string() + ".info.json";
        Json json = Json::parse(std::ifstream(info));
        json["CFBundleVersion"] = build;
        const fs::path next = info.string() + ".new";
        std::ofstream(next) << json.dump();
        fs::rename(next, info);
    }

    std::string runningBuild() const
    {
        return Json::parse(std::ifstream(std::string(TOLM_AGENT_PROGRAM) + ".info.json"))["CFBundleVersion"];
    }

    test::TempDir m_root{"tolm-agent"};
    fs::path m_program = m_root / "bin" / "TolmAgent";
    std::map<std::string, std::string> m_env;
    std::vector<pid_t> m_children;
};

TEST_F(AgentProgram, RefusesToRunWhenNotStartedByTheServiceManager)
{
    struct Case {
        std::optional<std::string> managerPid, serviceName;
        const char *reason;
    };
    const Case cases[] = {
        {std::nullopt, agentIdentifier, "parent pid"},
        {std::string("1"), agentIdentifier, "parent pid"},  // the test is not process 1
        {std::to_string(::getpid()), std::nullopt, "XPC_SERVICE_NAME unset"},
        {std::to_string(::getpid()), std::string("com.dunmarrow.tolm"), "XPC_SERVICE_NAME com.dunmarrow.tolm,"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        m_env.erase("MANAGERPID");
        m_env.erase("XPC_SERVICE_NAME");
        if (c.managerPid)
            m_env["MANAGERPID"] = *c.managerPid;
        if (c.serviceName)
            m_env["XPC_SERVICE_NAME"] = *c.serviceName;
        const std::string name = "refused" + std::to_string(++n) + ".log";
        const std::optional<Ending> ending = wait(start(name), 10s);
        ASSERT_TRUE(ending);
        EXPECT_TRUE(ending->exited);
        EXPECT_EQ(ending->status, 0);
        EXPECT_NE(log(name).find("not started by the service manager as the login item"), std::string::npos);
        EXPECT_NE(log(name).find(c.reason), std::string::npos) << log(name);
    }
    // Nothing was set up: no container, no socket.
    EXPECT_FALSE(fs::exists(m_root / "data" / "tolm"));
    EXPECT_FALSE(fs::exists(socketPath()));
}

TEST_F(AgentProgram, WithoutItsContainerItExitsWithAFailureAndBindsNothing)
{
    std::ofstream(m_root / "data" / "tolm") << "not a folder";
    const std::optional<Ending> ending = wait(start(), 10s);
    ASSERT_TRUE(ending);
    EXPECT_TRUE(ending->exited);
    EXPECT_NE(ending->status, 0);
    EXPECT_NE(log().find("agent could not find its data directory"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(socketPath()));
}

TEST_F(AgentProgram, OneAgentPerUserAndAnOrderlyStopOnSigterm)
{
    const pid_t first = start();
    const std::optional<EngineResponse> ping = ask(EngineRequest(Command::ping));
    ASSERT_TRUE(ping) << log();
    EXPECT_EQ(ping->code, 0);
    EXPECT_EQ(Json::parse(ping->json->reveal()), (Json{{"agent", true}, {"build", runningBuild()}}));

    const struct stat before = [&] {
        struct stat st{};
        ::stat(socketPath().c_str(), &st);
        return st;
    }();
    const std::optional<Ending> second = wait(start("second.log"), 10s);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->exited);
    EXPECT_EQ(second->status, 0);
    EXPECT_NE(log("second.log").find("another agent is running"), std::string::npos) << log("second.log");
    // The first agent's socket is untouched and still answers.
    struct stat after{};
    ASSERT_EQ(::stat(socketPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ((after.st_mode & 0777), 0600u);
    ASSERT_TRUE(ask(EngineRequest(Command::status), 5s));

    // The service manager's SIGTERM: an orderly stop that ends by the signal.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    const std::optional<Ending> ending = wait(first, 5500ms);
    ASSERT_TRUE(ending) << log();
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->signal, SIGTERM);
    EXPECT_NE(log().find("SIGTERM: stopping"), std::string::npos) << log();

    // A new agent can start where it left off.
    const pid_t next = start("next.log");
    ASSERT_TRUE(ask(EngineRequest(Command::ping))) << log("next.log");
    ::kill(next, SIGTERM);
    EXPECT_TRUE(wait(next, 5500ms));
}

TEST_F(AgentProgram, RestartsIntoANewerBuildInstalledUnderneathIt)
{
    const pid_t agent = start();
    std::optional<EngineResponse> reply = ask(EngineRequest(Command::restart));
    ASSERT_TRUE(reply) << log();
    EXPECT_EQ(reply->json->reveal(), R"({"restart":"watching"})");

    // The application installs a newer build; the watch started by the
    // command notices it within a couple of seconds, and the agent ends by
    // SIGTERM (the unit's Restart=always starts the new build).
    setBuildOnDisk(runningBuild() + "-newer");
    const std::optional<Ending> ending = wait(agent, 8s);
    ASSERT_TRUE(ending) << log();
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->signal, SIGTERM);
    EXPECT_NE(log().find("restarting into build " + runningBuild() + "-newer (running " + runningBuild() + ")"),
              std::string::npos)
        << log();
}

TEST_F(AgentProgram, ARestartCommandWithANewerBuildOnDiskAnswersNow)
{
    const pid_t agent = start();
    ASSERT_TRUE(ask(EngineRequest(Command::ping))) << log();
    setBuildOnDisk("another-build");
    const std::optional<EngineResponse> reply = ask(EngineRequest(Command::restart));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json->reveal(), R"({"restart":"now"})");
    const auto asked = std::chrono::steady_clock::now();
    const std::optional<Ending> ending = wait(agent, 6s);
    ASSERT_TRUE(ending) << log();
    EXPECT_EQ(ending->signal, SIGTERM);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 400ms);
}

class AgentBackup : public AgentProgram {
protected:
    void SetUp() override
    {
        AgentProgram::SetUp();
        TOLM_REQUIRE_MAIL_PEERS(mail);
        m_mail = mail;
        m_env["SSL_CERT_FILE"] = std::getenv("SSL_CERT_FILE");
        m_env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // A Dovecot user of this test alone, with `count` messages in its inbox.
    std::pair<std::string, std::string> mailUser(int count, std::size_t bodyBytes = 2000)
    {
        std::random_device random;
        const std::string user = "agent" + std::to_string(random());
        const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
        EXPECT_TRUE(test::add_dovecot_user(m_mail.conf, user, password, m_mail.mailRoot));
        for (int i = 0; i < count; ++i) {
            const fs::path message = m_root / ("message" + std::to_string(i) + ".eml");
            std::ofstream(message) << "From: sender@example.org\r\nTo: " << user << "@example.org\r\nSubject: message "
                                   << i << "\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m" << i << "."
                                   << user << "@example.org>\r\n\r\n"
                                   << std::string(bodyBytes, 'x') << "\r\n";
            EXPECT_TRUE(test::doveadm(m_mail.conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
        }
        return {user, password};
    }

    std::int64_t addAccount(const std::string &user, const std::string &password, int port = 0,
                            const Json &schedule = {{"kind", "interval"}, {"minutes", 60}},
                            const std::vector<std::int64_t> &sinkIds = {})
    {
        const Json record = {{"provider", "imap"},
                             {"username", user},
                             {"password", password},
                             {"label", "Scheduled"},
                             {"host", m_mail.host},
                             {"port", port ? port : m_mail.port},
                             {"security", "tls"},
                             {"sink_ids", sinkIds},
                             {"schedule", schedule}};
        // The agent's first tick may hold the engine for a moment (code 3).
        std::optional<EngineResponse> reply;
        for (int i = 0; i < 50; ++i) {
            reply = ask(EngineRequest(Command::accountAdd, std::nullopt, SecretText(record.dump())));
            if (!reply || reply->code != 3)
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(reply && reply->code == 0) << (reply && reply->message ? *reply->message : "no reply");
        return reply && reply->json ? Json::parse(reply->json->reveal()).value("account_id", std::int64_t{0}) : 0;
    }

    // The jobs of the agent's engine, oldest first; none when its status
    // cannot be read.
    Json jobs()
    {
        const std::optional<EngineResponse> status = ask(EngineRequest(Command::status), 5s);
        if (!status || status->code != 0 || !status->json)
            return Json::array();
        return Json::parse(status->json->reveal()).value("jobs", Json::array());
    }

    // The backup jobs of the agent's engine that are over.
    int backupsFinished()
    {
        int done = 0;
        for (const Json &job : jobs())
            if (job.value("kind", "") == "backup" && job.value("state", "") != "running")
                ++done;
        return done;
    }

    // A folder destination added through the agent; its first tick may
    // hold the engine for a moment (code 3).
    static Result<SinkAdded> addFolderDestination(const EngineClient &engine, const std::string &label,
                                                  const fs::path &folder)
    {
        auto add = [&] { return engine.addSink(SinkRequest::Local{.label = label, .path = folder.string()}, std::nullopt); };
        auto busy = [](const Result<SinkAdded> &reply) {
            return !reply && reply.error().engine() && reply.error().engine()->code() == TolmError::Code::busy;
        };
        Result<SinkAdded> sink = add();
        for (int i = 0; i < 50 && busy(sink); ++i) {
            std::this_thread::sleep_for(100ms);
            sink = add();
        }
        return sink;
    }

    // The agent started, with a folder destination and an account on a
    // manual schedule (no scheduled backup runs) that backs up to it.
    struct FolderBackup {
        pid_t agent = -1;
        std::int64_t sinkId = 0;
        std::int64_t account = 0;
    };
    void startWithFolder(const std::string &user, const std::string &password, const std::string &label,
                         const fs::path &folder, FolderBackup &out)
    {
        fs::create_directories(folder);
        out.agent = start();
        ASSERT_TRUE(ask(EngineRequest(Command::ping))) << log();
        const EngineClient engine(std::make_shared<AgentClient>(socketPath(), 60s, 5s));
        const Result<SinkAdded> sink = addFolderDestination(engine, label, folder);
        ASSERT_TRUE(sink) << sink.error().description();
        out.sinkId = sink->sinkId;
        out.account = addAccount(user, password, 0, Json{{"kind", "manual"}}, {out.sinkId});
        ASSERT_GT(out.account, 0) << log();
    }

    // Two new messages in the user's inbox, of 4000 bytes each.
    void deliverLaterMail(const std::string &user)
    {
        for (int i = 0; i < 2; ++i) {
            const fs::path message = m_root / ("later" + std::to_string(i) + ".eml");
            std::ofstream(message) << "From: sender@example.org\r\nSubject: later " << i
                                   << "\r\nMessage-ID: <later" << i << "." << user << "@example.org>\r\n\r\n"
                                   << std::string(4000, 'y') << "\r\n";
            ASSERT_TRUE(test::doveadm(m_mail.conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
        }
    }

    // Whether the agent's engine has a finished backup job.
    bool backupDone()
    {
        for (const Json &job : jobs())
            if (job.value("kind", "") == "backup" && job.value("state", "") == "done")
                return true;
        return false;
    }

    // Asks `holds` up to `tries` times, 100 ms apart, until it holds.
    static bool eventually(int tries, const std::function<bool()> &holds)
    {
        for (int i = 0; i < tries; ++i) {
            if (holds())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The agent's index shows the account's backup run as running.
    bool backupRunning(std::int64_t account) const
    {
        return test::backupRunIsRunning(m_root / "data" / "tolm" / "data" / "store" / "index.sqlite", account);
    }

    std::vector<std::int64_t> resumeList() const
    {
        return TolmSettings(m_root / "config" / "tolm" / "shared.conf").resumeBackups();
    }

    // A new account on a manual schedule (only the resumption can start it
    // again) whose backup, started as the application does, stands still at
    // the shut gate once its run is open. Big enough messages that the fetch
    // is still under way when the gate shuts. Gives the agent and the account.
    void stallABackup(test::GateProxy &gate, pid_t &agent, std::int64_t &account)
    {
        const auto [user, password] = mailUser(24, 256 * 1024);
        agent = start();
        account = addAccount(user, password, gate.port(), Json{{"kind", "manual"}});
        ASSERT_GT(account, 0);
        const std::optional<EngineResponse> started = ask(EngineRequest(Command::runNow, account));
        ASSERT_TRUE(started);
        ASSERT_EQ(started->code, 0) << started->message.value_or("");
        bool running = false;
        for (int i = 0; i < 2000 && !running; ++i) {
            running = backupRunning(account);
            if (!running)
                std::this_thread::sleep_for(2ms);
        }
        gate.shut();
        ASSERT_TRUE(running) << log();
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(backupRunning(account)) << "the backup ended before the gate shut";
    }

    // The agent ended the orderly way: as by SIGTERM, with the backup noted.
    void stoppedTheOrderlyWay(pid_t agent, std::int64_t account, const std::string &reason)
    {
        const std::optional<Ending> ending = wait(agent, 10s);
        ASSERT_TRUE(ending) << log();
        EXPECT_EQ(ending->signal, SIGTERM) << log();
        EXPECT_NE(log().find(reason), std::string::npos) << log();
        EXPECT_EQ(resumeList(), std::vector<std::int64_t>{account}) << log();
    }

    // The next agent resumes the noted backup at its first tick.
    void nextAgentResumes(test::GateProxy &gate, std::int64_t account)
    {
        gate.open();
        const pid_t next = start("next.log");
        EXPECT_TRUE(eventually(300, [&] { return backupDone(); })) << log("next.log");
        EXPECT_NE(log("next.log").find("backup resumed: account " + std::to_string(account)), std::string::npos)
            << log("next.log");
        EXPECT_TRUE(resumeList().empty());
        ::kill(next, SIGTERM);
        EXPECT_TRUE(wait(next, 5500ms));
    }

    test::MailPeers m_mail;
};

TEST_F(AgentBackup, BacksUpADueAccountWithNoApplicationRunning)
{
    const auto [user, password] = mailUser(5);
    // The application adds the account through the agent, then goes away;
    // the agent is restarted (a login, say), and its first tick finds the
    // account due.
    const pid_t first = start();
    const std::int64_t account = addAccount(user, password);
    ASSERT_GT(account, 0);
    ::kill(first, SIGTERM);
    ASSERT_TRUE(wait(first, 5500ms));

    const pid_t agent = start("second.log");
    EXPECT_TRUE(eventually(300, [&] { return backupDone(); })) << log("second.log");
    ::kill(agent, SIGTERM);
    EXPECT_TRUE(wait(agent, 5500ms));
}

// The bytes of the files under `folder`.
std::uintmax_t bytesUnder(const fs::path &folder)
{
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            total += entry.file_size(error);
    return total;
}

// A folder destination unplugged while the agent backs up on its own: the
// upload fails and the copies wait on this computer. Plugged back in, the
// agent sends them by itself soon after (no application, no Back Up, and
// the account is on a manual schedule, so no scheduled backup does it), and
// the destination reads as up to date again.
TEST_F(AgentBackup, AFolderDestinationThatComesBackGetsItsWaitingCopiesWithNoApplication)
{
    const auto [user, password] = mailUser(3);
    const fs::path folder = m_root / "usb";
    FolderBackup started;
    ASSERT_NO_FATAL_FAILURE(startWithFolder(user, password, "USB disk", folder, started));
    const auto [agent, sinkId, account] = started;

    const TolmSettings shared(m_root / "config" / "tolm" / "shared.conf");
    const fs::path indexPath = m_root / "data" / "tolm" / "data" / "store" / "index.sqlite";
    // The destination's state as the application shows it.
    auto state = [&]() -> std::optional<DestinationState::Case> {
        const auto index = TolmIndex::open(indexPath.string());
        if (!index)
            return std::nullopt;
        const auto dashboard = (*index)->dashboard();
        if (!dashboard)
            return std::nullopt;
        for (const SinkRecord &record : dashboard->sinks) {
            if (record.id != sinkId)
                continue;
            DestinationState::Facts facts;
            const auto down = NotificationState::load(shared).sinkDownSince;
            if (const auto found = down.find(sinkId); found != down.end())
                facts.downSince = found->second;
            for (const AccountRecord &owner : dashboard->accounts)
                for (const RunSinkRecord &upload : owner.currentUploads)
                    if (upload.sinkID == sinkId)
                        facts.uploads.push_back(upload);
            facts.reachable = DestinationPresence::folderIsThere(folder);
            return DestinationState::of(record, facts).kind;
        }
        return std::nullopt;
    };

    ASSERT_EQ(ask(EngineRequest(Command::runNow, account))->code, 0);
    ASSERT_TRUE(eventually(1200, [&] { return backupsFinished() == 1 && state() == DestinationState::Case::ok; }))
        << log();

    // Unplugged; new mail comes, and a backup cannot send it there.
    const fs::path unplugged = m_root / "usb-unplugged";
    fs::rename(folder, unplugged);
    const std::uintmax_t before = bytesUnder(unplugged);
    ASSERT_NO_FATAL_FAILURE(deliverLaterMail(user));
    ASSERT_EQ(ask(EngineRequest(Command::runNow, account))->code, 0);
    ASSERT_TRUE(eventually(1200, [&] {
        return backupsFinished() == 2 && NotificationState::load(shared).sinkDownSince.contains(sinkId);
    })) << log();
    EXPECT_EQ(state(), DestinationState::Case::unavailable);

    // Plugged back in: nobody presses anything.
    fs::rename(unplugged, folder);
    ASSERT_TRUE(eventually(1200, [&] { return backupsFinished() == 3 && state() == DestinationState::Case::ok; }))
        << "the waiting copies did not go up by themselves: " << log();
    EXPECT_FALSE(NotificationState::load(shared).sinkDownSince.contains(sinkId));
    EXPECT_GT(bytesUnder(folder), before) << "the new mail did not reach the destination";
    EXPECT_NE(log().find("a destination lacks copies: sending the copies waiting for it"), std::string::npos);
    ::kill(agent, SIGTERM);
    EXPECT_TRUE(wait(agent, 5500ms));
}

// The newest upload row of the destination: its status and its error text.
std::pair<std::string, std::string> newestUpload(const fs::path &indexPath, std::int64_t sinkId)
{
    const auto index = TolmIndex::open(indexPath.string());
    if (!index)
        return {};
    const auto row = (*index)->read([&](const indexsql::Database &db) {
        auto rows = db.prepare("SELECT status, error FROM run_sinks WHERE sink_id = ? AND status NOT IN "
                               "('pending', 'uploading') ORDER BY run_id DESC LIMIT 1");
        rows.bindAll(sinkId);
        if (!rows.step())
            return std::pair<std::string, std::string>{};
        return std::pair{rows.text("status"), rows.optText("error").value_or("")};
    });
    return row ? *row : std::pair<std::string, std::string>{};
}

// A folder destination that turned read-only (the disk remounted after an
// error) while the agent backs up on its own: the upload fails with the
// file system's words, and the agent tries again by itself while the copies
// wait (the account is on a manual schedule, so no scheduled backup does
// it). Writable again, the next of its tries sends them; nobody presses
// anything.
TEST_F(AgentBackup, AFolderDestinationThatTurnedReadOnlyGetsItsCopiesByItselfOnceWritable)
{
    // The agent shares the test's mount namespace, so it sees the folder
    // turn read-only and writable again.
    if (auto isolated = test::own_mount_namespace(); !isolated)
        GTEST_SKIP() << "no mount namespace of its own here: " << isolated.error();
    const auto [user, password] = mailUser(3);
    const fs::path folder = m_root / "disk";
    FolderBackup started;
    ASSERT_NO_FATAL_FAILURE(startWithFolder(user, password, "Disk", folder, started));
    const auto [agent, sinkId, account] = started;
    const fs::path indexPath = m_root / "data" / "tolm" / "data" / "store" / "index.sqlite";

    ASSERT_EQ(ask(EngineRequest(Command::runNow, account))->code, 0);
    ASSERT_TRUE(eventually(1200, [&] { return backupsFinished() == 1 && newestUpload(indexPath, sinkId).first == "ok"; }))
        << log();

    std::optional<test::ReadOnlyMount> readOnly;
    {
        auto mounted = test::ReadOnlyMount::mount(folder);
        if (!mounted)
            GTEST_SKIP() << "no read-only mount here: " << mounted.error();
        readOnly.emplace(std::move(*mounted));
    }
    const std::uintmax_t before = bytesUnder(folder);
    ASSERT_NO_FATAL_FAILURE(deliverLaterMail(user));
    ASSERT_EQ(ask(EngineRequest(Command::runNow, account))->code, 0);
    ASSERT_TRUE(eventually(1200, [&] { return backupsFinished() == 2; })) << log();
    EXPECT_EQ(newestUpload(indexPath, sinkId),
              (std::pair<std::string, std::string>{"failed", "I/O error: Read-only file system"}));

    // Still read-only: the agent tries again by itself, and fails again.
    ASSERT_TRUE(eventually(1200, [&] { return backupsFinished() >= 3; }))
        << "no try of the waiting copies while the folder lacks them: " << log();
    EXPECT_EQ(newestUpload(indexPath, sinkId).first, "failed");
    EXPECT_EQ(bytesUnder(folder), before);

    // Writable again: a later try sends them.
    readOnly.reset();
    ASSERT_TRUE(eventually(3000, [&] { return newestUpload(indexPath, sinkId).first == "ok"; }))
        << "the waiting copies did not go up by themselves: " << log();
    EXPECT_GT(bytesUnder(folder), before) << "the new mail did not reach the destination";
    EXPECT_NE(log().find("a destination lacks copies: sending the copies waiting for it"), std::string::npos);
    ::kill(agent, SIGTERM);
    EXPECT_TRUE(wait(agent, 5500ms));
}

// Shuts the agent's listening socket down from outside, as a socket layer
// that fails for good would: the agent's accept then fails with EINVAL. The
// socket is reached through a copy of the agent's descriptor (pidfd_getfd,
// which needs the right to trace the agent); false when none was shut.
bool shutListener(pid_t agent, const std::string &socketPath)
{
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, agent, 0));
    if (process < 0)
        return false;
    bool shut = false;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(agent) + "/fd", error)) {
        const int number = std::atoi(entry.path().filename().c_str());
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, process, number, 0));
        if (copy < 0)
            continue;
        sockaddr_un address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockname(copy, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
            address.sun_family == AF_UNIX && socketPath == address.sun_path &&
            ::getsockopt(copy, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
            shut = ::shutdown(copy, SHUT_RDWR) == 0 || shut;
        ::close(copy);
    }
    ::close(process);
    return shut;
}

TEST_F(AgentBackup, SigtermDuringABackupNotesItAndTheNextAgentResumesIt)
{
    test::GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    pid_t agent = -1;
    std::int64_t account = 0;
    ASSERT_NO_FATAL_FAILURE(stallABackup(gate, agent, account));
    // The service manager stops the agent (a logout, say).
    ASSERT_EQ(::kill(agent, SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(stoppedTheOrderlyWay(agent, account, "SIGTERM: stopping"));
    nextAgentResumes(gate, account);
}

// Without its socket the agent cannot be reached: it stops as the service
// manager would stop it, so that a fresh one starts and resumes the backup.
TEST_F(AgentBackup, LosingItsSocketStopsTheAgentTheOrderlyWayAndTheBackupResumes)
{
    test::GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    pid_t agent = -1;
    std::int64_t account = 0;
    ASSERT_NO_FATAL_FAILURE(stallABackup(gate, agent, account));
    if (!shutListener(agent, socketPath()))
        GTEST_SKIP() << "the agent's socket cannot be reached from here (pidfd_getfd: " << std::strerror(errno)
                     << ")";
    ASSERT_NO_FATAL_FAILURE(stoppedTheOrderlyWay(agent, account, "command socket lost: stopping"));
    nextAgentResumes(gate, account);
}

// The data directory on a small disk that fills during the backup: the
// agent's job ends saying the disk is full, no scheduled start is made
// while it stays full, and once the disk has room the agent goes on by
// itself and the backup completes, each message once.
TEST_F(AgentBackup, ABackupStoppedByAFullDiskGoesOnByItselfOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    // Mounted before the agent starts, which inherits this mount namespace.
    const fs::path dataDirectory = m_root / "data" / "tolm" / "data";
    auto disk = test::TmpfsMount::mount(dataDirectory, 2u << 20);
    ASSERT_TRUE(disk) << disk.error();
    const auto [user, password] = mailUser(60, 100 * 1024);
    const pid_t agent = start();
    const std::int64_t account = addAccount(user, password, 0, Json{{"kind", "manual"}});
    ASSERT_GT(account, 0) << log();

    const std::optional<EngineResponse> started = ask(EngineRequest(Command::runNow, account));
    ASSERT_TRUE(started);
    ASSERT_EQ(started->code, 0) << started->message.value_or("");
    auto newestBackup = [&] {
        Json newest;
        for (const Json &job : jobs())
            if (job.value("kind", "") == "backup")
                newest = job;
        return newest;
    };
    Json stopped;
    eventually(600, [&] {
        const Json job = newestBackup();
        if (job.is_object() && job.value("state", "") == "failed")
            stopped = job;
        return stopped.is_object();
    });
    ASSERT_TRUE(stopped.is_object()) << log();
    EXPECT_EQ(stopped.at("error").value("reason", ""), "disk_full") << stopped.dump();
    const bool waiting = eventually(
        100, [&] { return log().find("backup stopped on a full disk: waiting for room") != std::string::npos; });
    EXPECT_TRUE(waiting) << log();

    // Still full: nothing is started again.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(newestBackup().value("job_id", 0), stopped.at("job_id").get<int>()) << log();

    ASSERT_TRUE(disk->resize(std::uint64_t{1} << 30));
    ASSERT_TRUE(eventually(1200, [&] { return backupDone(); })) << log();
    EXPECT_NE(log().find("room on the disk again: continuing the backup"), std::string::npos) << log();
    const auto index = TolmIndex::open((dataDirectory / "store" / "index.sqlite").string());
    ASSERT_TRUE(index);
    const auto overview = (*index)->overview();
    ASSERT_TRUE(overview && overview->size() == 1u);
    EXPECT_EQ(overview->at(0).messages, 60);
    EXPECT_EQ(overview->at(0).lastBackup->status, "ok");
    EXPECT_FALSE(backupRunning(account));
    ::kill(agent, SIGTERM);
    EXPECT_TRUE(wait(agent, 5500ms));
}

} // namespace
} // namespace tolm
