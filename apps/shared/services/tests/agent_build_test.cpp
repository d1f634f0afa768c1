/*
 * Checks how the agent tells which build it is and when it should give way to another one. A ping
 * reply carries the running build as JSON, a client reads it back into an Identity, and the
 * running build is weighed against the one on disk to reach a RestartDecision, which has its own
 * fixed reply. The build on disk comes from an info file beside the program, so these tests write
 * that file in a temporary folder. The last test instead reads the file beside the test program
 * itself and needs the build to have put it there.
 */
#include "services/agent_build.h"

#include "services/app_info.h"
#include "temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace tolm {
namespace {

using AgentBuild::Identity;
using AgentBuild::RestartDecision;

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next read. An existing file is replaced, not added to.
void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AgentBuild, PingJsonCarriesTheBuildOnlyWhenThereIsOne)
{
    EXPECT_EQ(AgentBuild::pingJSON("0.1.0+20261217T101500Z.ab12"), R"({"agent":true,"build":"0.1.0+20261217T101500Z.ab12"})");
    EXPECT_EQ(AgentBuild::pingJSON(std::nullopt), R"({"agent":true})");
    // A build that is not UTF-8 cannot be written as JSON.
    EXPECT_EQ(AgentBuild::pingJSON(std::string("\xff\xfe")), R"({"agent":true})");
}

TEST(AgentBuild, IdentityReadsOnlyAnAgentsSuccessfulReply)
{
    struct Case {
        const char *name;
        std::int32_t code;
        std::optional<std::string> json;
        std::optional<Identity> expected;
    };
    // A missing or null build still makes an agent, one of unknown build, but a build of the wrong
    // type discards the whole reply. The last case pairs a good text with code 10, so only the
    // code can be the cause of its refusal.
    const std::vector<Case> cases = {
        {"build", 0, R"({"agent":true,"build":"42"})", Identity{true, "42"}},
        {"no build", 0, AgentBuild::pingJSON(std::nullopt), Identity{true, std::nullopt}},
        {"null build", 0, R"({"agent":true,"build":null})", Identity{true, std::nullopt}},
        {"extra keys ignored", 0, R"({"agent":true,"build":"7","pid":12})", Identity{true, "7"}},
        {"agent false", 0, R"({"agent":false,"build":"42"})", std::nullopt},
        {"agent missing", 0, R"({"build":"42"})", std::nullopt},
        {"agent not a bool", 0, R"({"agent":1})", std::nullopt},
        {"build not text", 0, R"({"agent":true,"build":42})", std::nullopt},
        {"not an object", 0, R"(["agent"])", std::nullopt},
        {"not JSON", 0, "agent", std::nullopt},
        {"no json", 0, std::nullopt, std::nullopt},
        {"failing code", 10, R"({"agent":true,"build":"42"})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentBuild::identity(c.code, c.json), c.expected) << c.name;
}

TEST(AgentBuild, IdentityTakesAnyReplyWithCodeAndJson)
{
    // A type known to this test alone: the overload has to work from the members `code` and
    // `json`, not from one particular response class.
    struct Reply {
        std::int32_t code;
        std::optional<std::string> json;
    };
    EXPECT_EQ(AgentBuild::identity(Reply{0, R"({"agent":true,"build":"9"})"}), (Identity{true, "9"}));
}

TEST(AgentBuild, RestartIsDecidedOnlyForTwoKnownDifferentBuilds)
{
    struct Case {
        std::optional<std::string> running, onDisk;
        bool busy;
        RestartDecision expected;
    };
    // Being busy matters only once both builds are known and differ; it then turns stop into
    // waitForIdle. In the other rows one build is unknown or both are equal, and the busy flag
    // changes nothing.
    const std::vector<Case> cases = {
        {"1", "2", false, RestartDecision::stop},
        {"1", "2", true, RestartDecision::waitForIdle},
        {"1", "1", false, RestartDecision::notNeeded},
        {"1", "1", true, RestartDecision::notNeeded},
        {std::nullopt, "2", false, RestartDecision::notNeeded},
        {"1", std::nullopt, false, RestartDecision::notNeeded},
        {std::nullopt, std::nullopt, true, RestartDecision::notNeeded},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentBuild::restartDecision(c.running, c.onDisk, c.busy), c.expected)
            << c.running.value_or("-") << " / " << c.onDisk.value_or("-") << " busy " << c.busy;
}

TEST(AgentBuild, RestartRepliesAreFixedTexts)
{
    EXPECT_EQ(AgentBuild::restartJSON(RestartDecision::stop), R"({"restart":"now"})");
    EXPECT_EQ(AgentBuild::restartJSON(RestartDecision::waitForIdle), R"({"restart":"after_job"})");
    EXPECT_EQ(AgentBuild::restartJSON(RestartDecision::notNeeded), R"({"restart":"watching"})");
}

TEST(AgentBuild, OnDiskReadsTheInfoFileBesideTheProgramAfresh)
{
    test::TempDir folder("tolm-build");
    const auto program = folder / "TolmAgent";
    const auto info = AppInfo::infoFileOf(program);
    EXPECT_EQ(info, folder / "TolmAgent.info.json");

    EXPECT_EQ(AgentBuild::onDisk(program), std::nullopt) << "no info file";
    writeFile(info, R"({"CFBundleVersion":"0.1.0+a"})");
    EXPECT_EQ(AgentBuild::onDisk(program), "0.1.0+a");
    writeFile(info, R"({"CFBundleVersion":"0.1.0+b"})");
    EXPECT_EQ(AgentBuild::onDisk(program), "0.1.0+b") << "a new build on disk is seen at once";

    // Wrong types, a missing key, an array, JSON cut short and an empty file. The last text is
    // valid JSON with a proper version, but its padding alone is 71,680 bytes, so only its size
    // can get it refused.
    const std::vector<std::string> unreadable = {
        R"({"CFBundleVersion":7})", R"({"CFBundleVersion":{"v":"1"}})", R"({"other":"1"})",
        R"(["CFBundleVersion"])", R"({"CFBundleVersion":"1")", "",
        R"({"CFBundleVersion":"1","pad":")" + std::string(70 * 1024, 'x') + R"("})",
    };
    for (const auto &text : unreadable) {
        writeFile(info, text);
        EXPECT_EQ(AgentBuild::onDisk(program), std::nullopt) << text.substr(0, 60);
    }
    // The file has to go first, since a directory cannot be created over it.
    std::filesystem::remove(info);
    std::filesystem::create_directory(info);
    EXPECT_EQ(AgentBuild::onDisk(program), std::nullopt) << "a folder in its place";
}

TEST(AgentBuild, TheBuildCompiledInIsTheOneWrittenBesideTheProgram)
{
    // The pattern must match the whole text, for example "0.1.0+20261217T101500Z.ab12cd34": three
    // numbers, a UTC time and eight lower-case letters or digits.
    const auto running = AgentBuild::running();
    ASSERT_TRUE(running.has_value());
    // version "+" stamp: a new id for every build
    EXPECT_TRUE(std::regex_match(*running, std::regex(R"(\d+\.\d+\.\d+\+\d{8}T\d{6}Z\.[0-9a-z]{8})"))) << *running;
    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_EQ(AgentBuild::onDisk(program), running);
    const auto info = AppInfo::readFile(AppInfo::infoFileOf(program));
    ASSERT_TRUE(info.has_value());
    // The identifiers differ on purpose of the check: the file beside the program names the agent,
    // while the values compiled in name the main program.
    EXPECT_EQ(info->bundleIdentifier(), "com.dunmarrow.tolm.agent");
    EXPECT_EQ(AppInfo::compiled().bundleIdentifier(), "com.dunmarrow.tolm");
    EXPECT_EQ(AppInfo::compiled().string(AppInfo::urlSchemeKey), "zarizeruzidive");
}

} // namespace
} // namespace tolm
