/*
 * Tests how an application reacts to the build its agent reports. verdict() turns a ping reply
 * into same, differs or legacy, and next() turns that verdict and a busy flag into the action to
 * take. The handshake remembers which requests it has already made, so the calls to next() within
 * a test depend on their order.
 */
#include "services/agent_handshake.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using AgentBuild::Verdict;
using Action = AgentHandshake::Action;

TEST(AgentHandshake, VerdictOfAPingReply)
{
    struct Case {
        const char *name;
        std::optional<std::string> appBuild;
        std::int32_t code;
        std::optional<std::string> json;
        Verdict expected;
    };
    // A failed, foreign or unusable reply counts as the same build, which leads to no action. The
    // failing reply names build 6 to show that code 10 outweighs its json.
    const std::vector<Case> cases = {
        {"same build", "5", 0, R"({"agent":true,"build":"5"})", Verdict::same()},
        {"other build", "5", 0, R"({"agent":true,"build":"6"})", Verdict::differs("6")},
        {"builds compare as exact text", "5", 0, R"({"agent":true,"build":"5 "})", Verdict::differs("5 ")},
        {"agent without a build", "5", 0, R"({"agent":true})", Verdict::legacy()},
        {"app without a build", std::nullopt, 0, R"({"agent":true,"build":"6"})", Verdict::same()},
        {"app without a build, legacy agent", std::nullopt, 0, R"({"agent":true})", Verdict::same()},
        {"not from the agent", "5", 0, R"({"agent":false,"build":"6"})", Verdict::same()},
        {"failing reply", "5", 10, R"({"agent":true,"build":"6"})", Verdict::same()},
        {"json not an object", "5", 0, R"("agent")", Verdict::same()},
        {"no json", "5", 0, std::nullopt, Verdict::same()},
    };
    for (const auto &c : cases) {
        const AgentHandshake handshake(c.appBuild, true);
        EXPECT_EQ(handshake.verdict(c.code, c.json), c.expected) << c.name;
    }
}

TEST(AgentHandshake, SameBuildNeedsNothing)
{
    AgentHandshake handshake("5", true);
    EXPECT_EQ(handshake.next(Verdict::same(), false), Action::none());
    // Equality with a fresh handshake shows that a matching build leaves no trace in the
    // remembered state.
    EXPECT_EQ(handshake, AgentHandshake("5", true));
}

TEST(AgentHandshake, RestartIsAskedOnceEvenOfABusyAgent)
{
    AgentHandshake handshake("5", true);
    EXPECT_EQ(handshake.next(Verdict::differs("6"), true), Action::askToRestart("6"));
    EXPECT_TRUE(handshake.askedToRestart());
    EXPECT_EQ(handshake.next(Verdict::differs("6"), false), Action::none());
    EXPECT_EQ(handshake.next(Verdict::differs("7"), false), Action::none()) << "not even for yet another build";
    EXPECT_FALSE(handshake.reregistered());
}

TEST(AgentHandshake, LegacyAgentIsReregisteredOnceWhenIdle)
{
    AgentHandshake handshake("5", true);
    // The busy call leaves the one request unspent, so the idle call after it still gets
    // reregister().
    EXPECT_EQ(handshake.next(Verdict::legacy(), true), Action::none());
    EXPECT_FALSE(handshake.reregistered()) << "a busy agent postpones it";
    EXPECT_EQ(handshake.next(Verdict::legacy(), false), Action::reregister());
    EXPECT_TRUE(handshake.reregistered());
    EXPECT_EQ(handshake.next(Verdict::legacy(), false), Action::none());
    // The two requests are remembered apart.
    EXPECT_EQ(handshake.next(Verdict::differs("6"), false), Action::askToRestart("6"));
}

TEST(AgentHandshake, LegacyAgentIsLeftAloneWhenNotAsked)
{
    // The second constructor argument permits reregistration. With false, a legacy verdict brings
    // no action even from an idle agent.
    AgentHandshake handshake("5", false);
    EXPECT_EQ(handshake.next(Verdict::legacy(), false), Action::none());
    EXPECT_FALSE(handshake.reregistered());
}

TEST(AgentHandshake, ReadsAnyReplyRecord)
{
    struct Reply {
        std::int32_t code;
        std::optional<std::string> json;
    };
    AgentHandshake handshake("5", true);
    // Reply is local to this test, so this overload can rely on nothing but its code and json
    // members.
    EXPECT_EQ(handshake.verdict(Reply{0, R"({"agent":true,"build":"6"})"}), Verdict::differs("6"));
}

} // namespace
} // namespace tolm
