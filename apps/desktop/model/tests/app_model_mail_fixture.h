// The application model with Dovecot beside it: a mail user of each test's
// own with a few messages, accounts added through the model, which engine a
// client reaches, and a backup of the in-process engine held still behind a
// shut gate.
#pragma once

#include "app_model_fixture.h"
#include "backup_run_probe.h"

#include "bridge/tolm_core.h"
#include "services/job_supervisor.h"

#include "dovecot_user.h"
#include "gate_proxy.h"
#include "mail_peers.h"

#include <fstream>
#include <optional>
#include <random>

namespace tolm::test {

class AppModelMailTest : public AppModelTest {
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        TOLM_REQUIRE_MAIL_PEERS(mail);
        m_mail = mail;
    }

    // A Dovecot user of this test alone, with `count` messages in its inbox.
    std::pair<std::string, std::string> mailUser(int count, std::size_t bodyBytes = 2000)
    {
        std::random_device random;
        const std::string user = "appmodel" + std::to_string(random());
        const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
        EXPECT_TRUE(add_dovecot_user(m_mail.conf, user, password, m_mail.mailRoot));
        for (int i = 0; i < count; ++i) {
            const fs::path message = m_root / ("message" + std::to_string(i) + ".eml");
            std::ofstream(message) << "From: sender@example.org\r\nTo: " << user << "@example.org\r\nSubject: message "
                                   << i << "\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m" << i << "."
                                   << user << "@example.org>\r\n\r\n"
                                   << std::string(bodyBytes, 'x') << "\r\n";
            EXPECT_TRUE(doveadm(m_mail.conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
        }
        return {user, password};
    }

    std::int64_t addAccount(AppModel &model, int count, int port = 0, std::size_t bodyBytes = 2000)
    {
        const auto [user, password] = mailUser(count, bodyBytes);
        AccountRequest request;
        request.username = user;
        request.password = SecretText(password);
        request.label = "Work";
        request.host = m_mail.host;
        request.port = static_cast<std::uint16_t>(port ? port : m_mail.port);
        request.security = "tls";
        request.schedule = BackupSchedule::interval(60);
        const Result<AccountAdded> added = await(model.addAccount(request));
        EXPECT_TRUE(added) << (added ? "" : added.error().description());
        return added ? added->accountId : 0;
    }

    // The model without an agent: every call goes to the engine here.
    AppModel &startedModelHere()
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        AppModel &model = makeModel(opts);
        EXPECT_TRUE(startModel(model));
        EXPECT_TRUE(waitFor([&] { return model.loaded(); }));
        return model;
    }

    // Options of a model with its own engine on the real data disk, whose
    // supervisor (given back in `supervisor`) reads the disk every 200 ms
    // while a backup waits for room and hands finished backups to
    // `finishedBackups` (the notifications when not given).
    AppModel::Options optionsOnTheRealDisk(std::shared_ptr<JobSupervisor> &supervisor,
                                           JobSupervisor::FinishedBackups finishedBackups = {})
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        opts.diskFull = {};  // the real reading of the data disk
        JobSupervisor::Options supervision;
        supervision.scopedBookmarks = true;
        supervision.roomCheckInterval = 200ms;
        supervision.finishedBackups = std::move(finishedBackups);
        supervisor = std::make_shared<JobSupervisor>(std::move(supervision));
        opts.supervisor = supervisor;
        return opts;
    }

    // The account's last backup ended well (as the model's overview says),
    // with `messages` in the archive when given.
    static bool backedUp(const AppModel &model, std::int64_t account, std::optional<int> messages = std::nullopt)
    {
        for (const AccountOverview &overview : model.accounts())
            if (overview.id == account && overview.lastBackup && overview.lastBackup->status == "ok")
                return !messages || overview.messages == *messages;
        return false;
    }

    static bool viaAgent(const Result<EngineClient> &client)
    {
        return client && dynamic_cast<AgentClient *>(client->transport().get()) != nullptr;
    }
    static bool inProcess(const Result<EngineClient> &client)
    {
        return client && dynamic_cast<JobSupervisor *>(client->transport().get()) != nullptr;
    }

    // The in-process engine runs a backup of `account` that stands still
    // behind the shut gate.
    void runStuckBackupHere(std::int64_t account, GateProxy &gate)
    {
        ASSERT_TRUE(TolmCore::runNow(account).result());
        auto running = [&] { return test::backupRunIsRunning(indexPath(), account); };
        bool open = false;
        for (int i = 0; i < 2000 && !open; ++i) {
            open = running();
            if (!open)
                std::this_thread::sleep_for(2ms);
        }
        gate.shut();
        ASSERT_TRUE(open);
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(running()) << "the backup ended before the gate shut";
    }

    MailPeers m_mail;
};

} // namespace tolm::test
