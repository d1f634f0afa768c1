/*
 * Tests the decisions around running the agent as a login item. The launch guard compares the
 * parent process and the service name with what the service manager would have set, and gives a
 * reason when it refuses. AgentState combines the registration status with whether the program is
 * installed, and LoginItemBundle derives the agent's identifier and looks for it in a folder of
 * programs. The guard's and the state's rules are checked as tables of plain values, the folder
 * search with real files.
 */
#include "services/agent_launch_guard.h"
#include "services/agent_state.h"
#include "services/login_item_bundle.h"

#include "scoped_environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace tolm {
namespace {

using Decision = AgentLaunchGuard::Decision;
const std::string agentId = "com.dunmarrow.tolm.agent";

TEST(AgentLaunchGuard, RunsOnlyAsTheServiceManagersUnit)
{
    struct Case {
        const char *name;
        pid_t parent;
        std::optional<std::string> managerPid, serviceName, identifier;
        Decision expected;
    };
    // Two conditions must both hold: the parent is process 1 or the pid in the manager variable,
    // and the service name equals a non-empty identifier. Parent 812 with "812" passes, while
    // "812x" is refused although it begins with the right digits. The empty variable is paired
    // with parent 0 because text read as zero would match there. Two empty names are equal, yet
    // still refused.
    const std::vector<Case> cases = {
        {"started by the user manager", 812, "812", agentId, agentId, Decision::allowed()},
        {"started by process 1", 1, std::nullopt, agentId, agentId, Decision::allowed()},
        {"process 1, manager variable elsewhere", 1, "812", agentId, agentId, Decision::allowed()},
        {"shell child of the unit's manager variable", 4000, "812", agentId, agentId,
         Decision::refuse("parent pid 4000, XPC_SERVICE_NAME " + agentId + ", bundle id " + agentId)},
        {"from a shell", 4000, std::nullopt, agentId, agentId,
         Decision::refuse("parent pid 4000, XPC_SERVICE_NAME " + agentId + ", bundle id " + agentId)},
        {"manager variable not a number", 812, "812x", agentId, agentId,
         Decision::refuse("parent pid 812, XPC_SERVICE_NAME " + agentId + ", bundle id " + agentId)},
        {"manager variable empty", 0, "", agentId, agentId,
         Decision::refuse("parent pid 0, XPC_SERVICE_NAME " + agentId + ", bundle id " + agentId)},
        {"service name unset", 812, "812", std::nullopt, agentId,
         Decision::refuse("parent pid 812, XPC_SERVICE_NAME unset, bundle id " + agentId)},
        {"service name of another program", 812, "812", "com.dunmarrow.tolm", agentId,
         Decision::refuse("parent pid 812, XPC_SERVICE_NAME com.dunmarrow.tolm, bundle id " + agentId)},
        {"service name differs in case", 1, std::nullopt, "COM.dunmarrow.tolm.agent", agentId,
         Decision::refuse("parent pid 1, XPC_SERVICE_NAME COM.dunmarrow.tolm.agent, bundle id " + agentId)},
        {"empty identifier and empty service name", 1, std::nullopt, "", "",
         Decision::refuse("parent pid 1, XPC_SERVICE_NAME , bundle id ")},
        {"no identifier", 1, std::nullopt, agentId, std::nullopt,
         Decision::refuse("parent pid 1, XPC_SERVICE_NAME " + agentId + ", bundle id none")},
    };
    for (const auto &c : cases) {
        const auto decision = AgentLaunchGuard::decide({c.parent, c.managerPid, c.serviceName, c.identifier});
        EXPECT_EQ(decision, c.expected) << c.name;
        EXPECT_EQ(decision.mayRun(), c.expected.loginItem) << c.name;
    }
}

TEST(AgentLaunchGuard, ThisTestProgramIsNoLoginItem)
{
    // A parent of 1 is accepted without the manager variable, so the refusal expected below could
    // not occur.
    if (::getppid() == 1)
        GTEST_SKIP() << "the test runs as a child of process 1";
    test::ScopedEnvironment environment;
    environment.set("XPC_SERVICE_NAME", agentId);
    // The next pid is a well-formed number that is not the parent's. As the service name and
    // identifier agree, the refusal can come from the parent alone.
    environment.set("MANAGERPID", std::to_string(::getppid() + 1));
    const auto decision = AgentLaunchGuard::current();
    EXPECT_FALSE(decision.mayRun());
    EXPECT_EQ(decision.reason, "parent pid " + std::to_string(::getppid()) + ", XPC_SERVICE_NAME " + agentId +
                                   ", bundle id " + agentId);

    // Just this variable changes, so the guard must read the environment again on each call to
    // current().
    environment.set("MANAGERPID", std::to_string(::getppid()));
    EXPECT_TRUE(AgentLaunchGuard::current().mayRun()) << "the parent named as the manager";
}

TEST(AgentState, FromTheLoginItemStatus)
{
    struct Case {
        LoginItemStatus status;
        bool installed;
        AgentState expected;
        bool switchIsOn;
    };
    // Installation matters for notRegistered alone, where it separates off from missing. A login
    // item awaiting approval shows its switch on, since it is registered already.
    const std::vector<Case> cases = {
        {LoginItemStatus::enabled, true, AgentState::on, true},
        {LoginItemStatus::enabled, false, AgentState::on, true},
        {LoginItemStatus::requiresApproval, true, AgentState::needsApproval, true},
        {LoginItemStatus::requiresApproval, false, AgentState::needsApproval, true},
        {LoginItemStatus::notRegistered, true, AgentState::off, false},
        {LoginItemStatus::notRegistered, false, AgentState::missing, false},
        {LoginItemStatus::notFound, true, AgentState::missing, false},
        {LoginItemStatus::notFound, false, AgentState::missing, false},
    };
    for (const auto &c : cases) {
        const AgentState state(c.status, c.installed);
        EXPECT_EQ(state, c.expected) << static_cast<int>(c.status) << " installed " << c.installed;
        EXPECT_EQ(state.switchIsOn(), c.switchIsOn) << static_cast<int>(c.status);
    }
}

TEST(LoginItemBundle, AgentIdentifierFollowsTheApplications)
{
    // The agent's identifier is the application's plus ".agent". Without an application identifier
    // it falls back to the one built on com.dunmarrow.tolm.
    EXPECT_EQ(LoginItemBundle::identifier(std::string("com.dunmarrow.tolm")), "com.dunmarrow.tolm.agent");
    EXPECT_EQ(LoginItemBundle::identifier(std::string("org.example.mail")), "org.example.mail.agent");
    EXPECT_EQ(LoginItemBundle::identifier(std::nullopt), "com.dunmarrow.tolm.agent");
    EXPECT_EQ(LoginItemBundle::unitName(agentId), "com.dunmarrow.tolm.agent.service");
}

class LoginItemInstall : public testing::Test {
protected:
    // Writes a program and its "<name>.info.json" side by side. Each temporary stream closes at
    // the end of its statement, so the program file exists before its mode is set. Without the
    // executable flag the mode is 0644.
    void addProgram(const std::string &name, const std::string &info, bool executable = true)
    {
        std::ofstream(folder / name) << "#!/bin/sh\n";
        std::filesystem::permissions(folder / name, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
        std::ofstream(folder / (name + ".info.json")) << info;
    }
    test::TempDir folder{"tolm-programs"};
};

TEST_F(LoginItemInstall, FoundByTheIdentifierInItsInfoFile)
{
    addProgram("Tolm", R"({"CFBundleIdentifier":"com.dunmarrow.tolm"})");
    // The application's identifier is a prefix of the agent's, so this fails if the search accepts
    // partial matches.
    EXPECT_FALSE(LoginItemBundle::isInstalled(agentId, folder.path));
    addProgram("TolmAgent", R"({"CFBundleIdentifier":"com.dunmarrow.tolm.agent"})");
    EXPECT_TRUE(LoginItemBundle::isInstalled(agentId, folder.path));
}

TEST_F(LoginItemInstall, InfoFileWithoutItsProgramIsNotInstalled)
{
    std::ofstream(folder / "TolmAgent.info.json") << R"({"CFBundleIdentifier":"com.dunmarrow.tolm.agent"})";
    EXPECT_FALSE(LoginItemBundle::isInstalled(agentId, folder.path));
    // The folder now has two info files with the right identifier, one lacking its program and one
    // whose program has no execute bit. Neither may count.
    addProgram("Other", R"({"CFBundleIdentifier":"com.dunmarrow.tolm.agent"})", false);
    EXPECT_FALSE(LoginItemBundle::isInstalled(agentId, folder.path)) << "a program that cannot run";
}

TEST_F(LoginItemInstall, UnreadableFolderCountsAsEmpty)
{
    // A folder that does not exist must give false and not an exception.
    EXPECT_FALSE(LoginItemBundle::isInstalled(agentId, folder / "missing"));
}

} // namespace
} // namespace tolm
