// The window a clicked notification of the agent opens: the real program,
// started by a stand-in for the agent (blocked stop signals, an open file,
// the service manager's variables) the agent's way, against a user service
// manager from python3-dbusmock. It is started outside the agent's unit (a
// scope of its own, asked of the manager), with a clean signal mask, in a
// session of its own, with none of the agent's descriptors or variables.
// Where this machine lets a test make cgroups, the manager's scope and the
// agent's unit are real cgroups, and stopping the unit the way systemd does
// (SIGTERM to every process of the unit, then SIGKILL) leaves the window
// running. SIGTERM then ends the window the orderly way.
#include "window_model_fixture.h"

#include "dbus_mock.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolm::test {
namespace {

const QString manager = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A "Name:\tvalue" line of /proc/<pid>/status.
std::string statusField(pid_t pid, const std::string &name)
{
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    return {};
}

// The parent and the session of a process, from /proc/<pid>/stat.
std::pair<pid_t, pid_t> parentAndSession(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    fields >> state >> parent >> group >> session;
    return {parent, session};
}

std::set<std::string> openFiles(pid_t pid)
{
    std::set<std::string> files;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        files.insert(fs::read_symlink(entry.path(), error).string());
    return files;
}

// Cgroups of the test's own in the named systemd hierarchy: one for the
// agent's unit and one parent for the scopes the manager makes; nothing
// when this machine does not let a test make them.
class Cgroups {
public:
    Cgroups()
    {
        const fs::path hierarchy = "/sys/fs/cgroup/systemd";
        m_root = hierarchy / ("tolm-test-" + std::to_string(::getpid()));
        std::error_code error;
        if (!fs::exists(hierarchy / "cgroup.procs") || !fs::create_directory(m_root, error))
            return;
        m_usable = fs::create_directory(unit(), error) && fs::create_directory(scopes(), error);
    }
    ~Cgroups()
    {
        if (!fs::exists(m_root))
            return;
        // Whatever is left in them ends, then they go.
        for (const fs::path &group : {unit(), scopes()})
            for (pid_t pid : members(group, true))
                ::kill(pid, SIGKILL);
        for (int poll = 0; poll < 200 && (!members(unit(), true).empty() || !members(scopes(), true).empty());
             ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(scopes(), error))
            fs::remove(entry.path(), error);
        fs::remove(scopes(), error);
        fs::remove(unit(), error);
        fs::remove(m_root, error);
    }

    bool usable() const { return m_usable; }
    fs::path unit() const { return m_root / "agent.service"; }
    fs::path scopes() const { return m_root / "scopes"; }

    bool add(const fs::path &group, pid_t pid) const
    {
        std::ofstream procs(group / "cgroup.procs");
        procs << pid << std::flush;
        return procs.good();
    }

    // The processes of a group (and of the groups below it, when asked).
    static std::vector<pid_t> members(const fs::path &group, bool below)
    {
        std::vector<pid_t> pids;
        std::istringstream procs(readFile(group / "cgroup.procs"));
        for (pid_t pid = 0; procs >> pid;)
            pids.push_back(pid);
        std::error_code error;
        if (below)
            for (const auto &entry : fs::directory_iterator(group, error))
                if (entry.is_directory())
                    for (pid_t pid : members(entry.path(), true))
                        pids.push_back(pid);
        return pids;
    }

    // What systemd does when it stops a unit (KillMode=control-group):
    // SIGTERM to every process of it, then SIGKILL to what is left.
    void stopUnit() const
    {
        for (pid_t pid : members(unit(), false))
            ::kill(pid, SIGTERM);
        for (int poll = 0; poll < 200 && !members(unit(), false).empty(); ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (pid_t pid : members(unit(), false))
            ::kill(pid, SIGKILL);
        for (int poll = 0; poll < 500 && !members(unit(), false).empty(); ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    fs::path m_root;
    bool m_usable = false;
};

class OpenedFromTheAgent : public WindowModelTest {};

TEST_F(OpenedFromTheAgent, TheWindowLivesOutsideTheAgentAndEndsTheOrderlyWayOnSigterm)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    auto systemd = startSystemdManager(*bus, QStringLiteral("com.dunmarrow.tolm.agent.service"));
    ASSERT_TRUE(systemd);
    const Cgroups cgroups;
    // The manager's scope: the process goes into a cgroup of its own (when
    // there are cgroups), then the job's end is announced.
    const QString scopes = cgroups.usable() ? QString::fromStdString(cgroups.scopes().string()) : QString();
    ASSERT_TRUE(systemd->addMethod(
        manager, managerInterface, QStringLiteral("StartTransientUnit"), QStringLiteral("ssa(sv)a(sa(sv))"),
        QStringLiteral("o"),
        QStringLiteral("import os\n"
                       "pids = [int(p) for (key, value) in args[2] if str(key) == 'PIDs' for p in value]\n"
                       "root = '%1'\n"
                       "if root:\n"
                       "    scope = os.path.join(root, str(args[0]))\n"
                       "    os.makedirs(scope, exist_ok=True)\n"
                       "    for pid in pids:\n"
                       "        with open(os.path.join(scope, 'cgroup.procs'), 'w') as procs:\n"
                       "            procs.write(str(pid))\n"
                       "ret = '/org/freedesktop/systemd1/job/7'\n"
                       "self.EmitSignal('org.freedesktop.systemd1.Manager', 'JobRemoved', 'uoss', "
                       "[7, ret, args[0], 'done'])\n")
            .arg(scopes)));

    // The window is nobody's child once its starter is gone; this test
    // takes it as its own to see how it ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path held = m_root / "agent.lock";
    const QString log = QString::fromStdString((m_root / "opened.log").string());
    QProcessEnvironment environment = programEnvironment(bus->address());
    environment.insert("XPC_SERVICE_NAME", "com.dunmarrow.tolm.agent");
    environment.insert("MANAGERPID", QString::number(::getpid()));
    environment.insert("PATH", QFileInfo(QStringLiteral(TOLM_DESKTOP_PROGRAM)).absolutePath() + ":/usr/bin:/bin");
    // The window writes where its starter writes: to a file, which outlives
    // the starter.
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.setProcessChannelMode(QProcess::MergedChannels);
    agent.setStandardOutputFile(log);
    agent.start(QStringLiteral(TOLM_OPENER_PROBE),
                {QStringLiteral("zarizeruzidive://overview"), QString::fromStdString(held.string())});
    ASSERT_TRUE(agent.waitForStarted());
    const pid_t probe = static_cast<pid_t>(agent.processId());
    if (cgroups.usable()) {
        ASSERT_TRUE(cgroups.add(cgroups.unit(), probe));
    }
    ASSERT_EQ(agent.write("\n"), 1);
    agent.closeWriteChannel();
    const auto logText = [&] { return readFile(log.toStdString()); };

    // The manager was asked for a scope holding the new program.
    std::vector<MockCall> scoped;
    ASSERT_TRUE(waitFor([&] {
        scoped = systemd->calls(manager, QStringLiteral("StartTransientUnit"));
        return !scoped.empty();
    })) << logText();
    pid_t window = 0;
    for (const QVariant &property : scoped[0].arguments.value(2).toList())
        if (property.toList().value(0).toString() == QLatin1String("PIDs"))
            window = static_cast<pid_t>(property.toList().value(1).toList().value(0).toUInt());
    ASSERT_GT(window, 0);
    EXPECT_EQ(scoped[0].arguments.value(0).toString(), QStringLiteral("app-com.dunmarrow.tolm-%1.scope").arg(window));
    ASSERT_TRUE(bus->waitForOwner(QStringLiteral("com.dunmarrow.tolm"), 60000)) << logText();

    // A program of its own: nothing blocked or ignored, its own session,
    // not the starter's child, none of its files or service variables.
    // The C library blocks every signal of a thread for the moment it takes
    // to start another one (or to spawn a process), so one read can catch
    // a full mask; a mask the window inherited stays, so it is read until
    // it is seen clean.
    std::string blocked;
    EXPECT_TRUE(waitFor([&] {
        blocked = statusField(window, "SigBlk");
        return blocked == "\t0000000000000000";
    })) << "the window's blocked signals:" << blocked;
    const unsigned long long ignored = std::stoull(statusField(window, "SigIgn"), nullptr, 16);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        EXPECT_EQ(ignored & (1ULL << (signal - 1)), 0u) << "the window ignores signal " << signal;
    const auto [parent, session] = parentAndSession(window);
    EXPECT_NE(parent, probe);
    EXPECT_NE(session, parentAndSession(probe).second);
    EXPECT_NE(session, ::getsid(0));
    EXPECT_FALSE(openFiles(window).contains(held.string())) << "the agent's file reached the window";
    const std::string variables = readFile("/proc/" + std::to_string(window) + "/environ");
    EXPECT_EQ(variables.find("XPC_SERVICE_NAME="), std::string::npos);
    EXPECT_EQ(variables.find("MANAGERPID="), std::string::npos);
    EXPECT_NE(variables.find("DBUS_SESSION_BUS_ADDRESS="), std::string::npos);

    if (cgroups.usable()) {
        // Stopping the agent's unit ends the agent and leaves the window.
        cgroups.stopUnit();
        EXPECT_TRUE(agent.waitForFinished(10000));
        EXPECT_TRUE(cgroups.members(cgroups.unit(), false).empty());
        EXPECT_EQ(::waitpid(window, nullptr, WNOHANG), 0) << "the window ended with the agent's unit";
        EXPECT_EQ(::kill(window, 0), 0);
    } else {
        std::fprintf(stderr, "no cgroups of the test's own here: the unit's stop is not played\n");
        agent.kill();
        agent.waitForFinished();
    }

    // SIGTERM ends the window the orderly way.
    ASSERT_EQ(::kill(window, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    ASSERT_TRUE(waitFor([&] {
        ended = ::waitpid(window, &status, WNOHANG);
        return ended == window;
    }, 60s)) << "SIGTERM did not end the window\n" << logText();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_NE(logText().find("stop signal 15"), std::string::npos) << logText();
}

} // namespace
} // namespace tolm::test
