// The real engine of the test process for the account models, with the
// Dovecot and Secret Service peers: accounts added for a Dovecot user of
// the test's own, clients over the in-process engine, and the index read
// back. Skips without the peers (fails under scripts/test).
#pragma once

#include "bridge/engine_client.h"
#include "bridge/tolm_core.h"
#include "bridge/tests/records_test_support.h"
#include "index/dashboard.h"
#include "index/tolm_index.h"
#include "jobs/engine_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolm::test {

class AccountEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_MAIL_PEERS(mail);
        m_mail = mail;
        const Done started =
            TolmCore::initialize(m_dataDir.string(), std::nullopt, std::nullopt, std::nullopt, "off").result();
        ASSERT_TRUE(started) << started.error().description();
    }

    // A Dovecot user of this test holding `letters` in its INBOX.
    struct MailUser {
        std::string name;
        std::string password;
    };
    MailUser mailUser(const std::vector<std::string> &letters)
    {
        MailUser user{testing::uniqueName("acct"), testing::uniqueName("pw")};
        EXPECT_TRUE(add_dovecot_user(m_mail.conf, user.name, user.password, m_mail.mailRoot));
        if (!letters.empty())
            testing::fillInbox(m_mail.mailRoot, user.name, letters);
        return user;
    }

    AccountRequest request(const MailUser &user, const std::string &password, int port = 0) const
    {
        return AccountRequest{.provider = AccountRequest::Provider::imap,
                              .username = user.name,
                              .password = SecretText(password),
                              .label = "Work",
                              .host = m_mail.host,
                              .port = static_cast<std::uint16_t>(port ? port : m_mail.port),
                              .security = "tls",
                              .sinkIds = {}};
    }

    // The account of a new user with `letters`, added as setup adds it.
    std::int64_t addAccount(const std::vector<std::string> &letters, MailUser *out = nullptr)
    {
        const MailUser user = mailUser(letters);
        if (out)
            *out = user;
        const auto added = m_client.addAccount(request(user, user.password).forSetup());
        EXPECT_TRUE(added) << added.error().description();
        return added ? added->accountId : 0;
    }

    static std::vector<std::string> letters(int count, int lines = 3)
    {
        std::vector<std::string> list;
        for (int n = 1; n <= count; ++n)
            list.push_back(testing::plainLetter("Letter " + std::to_string(n),
                                                testing::uniqueName("m") + "@example.org", lines));
        return list;
    }

    EngineFactory engine() const
    {
        return [local = m_local]() -> Result<EngineClient> { return EngineClient(local); };
    }

    // The status once no job runs.
    EngineStatus idleStatus(std::chrono::seconds limit = std::chrono::seconds(120)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto status = m_client.status();
            if (!status) {
                ADD_FAILURE() << "status: " << status.error().description();
                return {};
            }
            if (!status->busy || std::chrono::steady_clock::now() >= deadline) {
                EXPECT_FALSE(status->busy) << "the engine is still busy";
                return *status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::shared_ptr<TolmIndex> index() const
    {
        auto opened = TolmIndex::open((m_dataDir / "store" / "index.sqlite").string());
        EXPECT_TRUE(opened.has_value());
        return opened ? *opened : nullptr;
    }

    // The account as the index holds it now.
    AccountRecord record(std::int64_t accountId) const
    {
        const auto snapshot = index()->dashboard();
        EXPECT_TRUE(snapshot.has_value());
        if (snapshot) {
            for (const auto &account : snapshot->accounts) {
                if (account.id == accountId)
                    return account;
            }
        }
        ADD_FAILURE() << "no account " << accountId << " in the index";
        return {};
    }

    TempDir m_dir{"tolm-accounts"};
    std::filesystem::path m_dataDir = m_dir / "data";
    MailPeers m_mail;
    std::shared_ptr<LocalEngine> m_local = std::make_shared<LocalEngine>();
    EngineClient m_client{m_local};
};

} // namespace tolm::test
