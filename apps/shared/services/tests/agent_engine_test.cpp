// The real engine behind the agent socket: a client's requests travel as
// lines to a server whose handler runs them in this process's engine, and
// come back as the engine answered them, against the test Dovecot and the
// test Secret Service.
#include "services/agent_client.h"
#include "services/agent_server.h"

#include "bridge/tolm_core.h"

#include "agent_socket_support.h"
#include "dovecot_user.h"
#include "mail_peers.h"
#include "peer_env.h"

#include <tolm/tolm.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Command = EngineRequest::Command;
using Json = nlohmann::json;

// Starts an engine with its own data folder and a server in front of it for each test. Both
// helpers end in TolmCore::performNow on the same engine, so a difference between their answers
// comes from the socket or from a change of state between the two calls.
class AgentEngine : public testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_MAIL_PEERS(mail);
        m_host = mail.host;
        m_port = mail.port;
        m_conf = mail.conf;
        m_mailRoot = mail.mailRoot;

        const std::string dataDir = (m_place.root / "data").string();
        const Json config = {{"log_dir", (m_place.root / "logs").string()}, {"log_process", "agent"}};
        // The engine must be up before the server starts, because the server's handler passes
        // requests straight to it.
        ASSERT_EQ(tolm_init(dataDir.c_str(), config.dump().c_str()), 0);

        m_server = std::make_unique<AgentServer>(m_place.path, m_place.lock,
                                                 [](const EngineRequest &request) { return TolmCore::performNow(request); });
        ASSERT_TRUE(m_server->start().has_value());
    }

    // Both roads to the engine: over the socket, and straight in this process.
    EngineResponse overSocket(const EngineRequest &request) { return AgentClient(m_place.path, 60s, 10s).perform(request); }
    static EngineResponse inProcess(const EngineRequest &request) { return TolmCore::performNow(request); }

    // A Dovecot user of this test alone, with one message in its inbox.
    std::pair<std::string, std::string> mailUser()
    {
        // A random name keeps runs against the same Dovecot from sharing a mailbox, which would
        // upset the count of one new message.
        std::random_device random;
        const std::string user = "socket" + std::to_string(random());
        const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_TRUE(test::add_dovecot_user(m_conf, user, password, m_mailRoot));
        const auto message = m_place.root / "message.eml";
        // The temporary stream closes at the end of this statement, so doveadm finds the complete
        // message in the file.
        std::ofstream(message) << "From: a@example.org\r\nTo: b@example.org\r\nSubject: over the socket\r\n"
                                  "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <socket@example.org>\r\n\r\nHello.\r\n";
        EXPECT_TRUE(test::doveadm(m_conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
        return {user, password};
    }

    Json accountRecord(const std::string &user, const std::string &password) const
    {
        return {{"provider", "imap"}, {"username", user},   {"password", password},    {"label", "Socket account"},
                {"host", m_host},     {"port", m_port},     {"security", "tls"},       {"sink_ids", Json::array()}};
    }

    // The record travels as JSON text inside a SecretText, as it holds the password; the account
    // id stays empty because the account does not exist yet.
    static EngineRequest withRecord(Command command, const Json &record)
    {
        return EngineRequest(command, std::nullopt, SecretText(record.dump()));
    }

    // Declared before the server and so destroyed after it: the server is gone before the place
    // that holds its socket and lock.
    test::SocketPlace m_place;
    std::unique_ptr<AgentServer> m_server;
    std::string m_host;
    int m_port = 0;
    std::string m_conf;
    std::string m_mailRoot;
};

TEST_F(AgentEngine, AddsAnAccountAndBacksItUpOverTheSocket)
{
    // Compared once while the engine is still without an account, and again after the backup at
    // the end.
    const EngineRequest status(Command::status);
    EXPECT_EQ(overSocket(status), inProcess(status));

    const auto [user, password] = mailUser();
    const EngineResponse added = overSocket(withRecord(Command::accountAdd, accountRecord(user, password)));
    ASSERT_EQ(added.code, 0) << added.message.value_or("") << " " << added.reason.value_or("");
    ASSERT_TRUE(added.json.has_value());
    const Json account = Json::parse(added.json->reveal());
    const auto accountId = account.at("account_id").get<std::int64_t>();
    bool hasInbox = false;
    for (const auto &folder : account.at("folders"))
        hasInbox = hasInbox || folder.at("name") == "INBOX";
    EXPECT_TRUE(hasInbox) << account.dump();

    // A refusal travels whole: code, message and reason as the engine gave them.
    const auto wrong = withRecord(Command::accountAdd, accountRecord(user, "not-" + password));
    // The "not-" prefix makes the password differ from the real one whatever was drawn, so Dovecot
    // has to reject the login.
    const EngineResponse refused = overSocket(wrong);
    EXPECT_EQ(refused.code, 5);
    EXPECT_EQ(refused.reason, "login_rejected");
    EXPECT_EQ(refused, inProcess(wrong));

    // This reply only says that the backup was accepted, with no JSON; its outcome has to be read
    // from the status.
    const EngineResponse started = overSocket(EngineRequest(Command::runNow, accountId));
    ASSERT_EQ(started, EngineResponse::ok(std::nullopt)) << started.message.value_or("");

    Json engine;
    // Up to 600 polls with 100 ms between them, so at least a minute before giving up, plus the
    // time of the requests themselves.
    for (int poll = 0; poll < 600; ++poll) {
        const EngineResponse now = overSocket(status);
        // Stops the test on a failed status before its JSON is read on the next line.
        ASSERT_EQ(now.code, 0);
        engine = Json::parse(now.json->reveal());
        if (!engine.at("busy").get<bool>())
            break;
        std::this_thread::sleep_for(100ms);
    }
    // The loop also ends when the polls run out, so this tells a finished backup from one still
    // going. back() below likewise needs the list not to be empty.
    ASSERT_FALSE(engine.at("busy").get<bool>()) << engine.dump();
    ASSERT_FALSE(engine.at("jobs").empty()) << engine.dump();
    const Json &job = engine.at("jobs").back();
    EXPECT_EQ(job.at("kind"), "backup") << job.dump();
    EXPECT_EQ(job.at("state"), "done") << job.dump();
    const Json &result = job.at("result").at("accounts").at(0);
    EXPECT_EQ(result.at("account_id"), accountId) << job.dump();
    // Matches the single message that mailUser() saved in the inbox.
    EXPECT_EQ(result.at("new_messages"), 1) << job.dump();

    // The status after the backup, byte for byte the same on both roads.
    const EngineResponse viaSocket = overSocket(status);
    // The two answers are taken one after the other, so they can be equal only because the engine
    // is idle by now; during a backup the status could change in between.
    const EngineResponse direct = inProcess(status);
    ASSERT_TRUE(viaSocket.json && direct.json);
    EXPECT_EQ(viaSocket.json->reveal(), direct.json->reveal());
    EXPECT_EQ(viaSocket, direct);
}

} // namespace
} // namespace tolm
