// The job supervisor over the real engine of this process, backing up a
// Dovecot account of the test's own through a gate that holds the backup in
// flight: a second start and the scheduler's start while it runs, the
// folder access kept until the engine is idle, and the finished backup
// handed on once. The status replies on the way carry history entries that
// do not read (added by the test), which the watch must read past.
#include "services/job_supervisor.h"

#include "services/folder_grants.h"
#include "services/json_settings_format.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include "dovecot_user.h"
#include "gate_proxy.h"
#include "mail_peers.h"
#include "peer_env.h"
#include "supervisor_support.h"
#include "temp_dir.h"

#include <tolm/tolm.h>

#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace tolm {
namespace {

using namespace test;
using Command = EngineRequest::Command;
using Json = nlohmann::json;

// The engine of this process, with two entries that no reader can make sense
// of added to the history of every status reply.
class TamperedHistory final : public EngineTransport {
public:
    EngineResponse perform(const EngineRequest &request) override
    {
        if (request.cmd == Command::runNow) {
            std::lock_guard lock(m_mutex);
            m_runs.push_back(request.id.value_or(0));
        }
        EngineResponse response = m_engine.perform(request);
        if (request.cmd != Command::status || !response.isOK() || !response.json)
            return response;
        Json status = Json::parse(response.json->reveal());
        status["jobs"].push_back({{"job_id", 0}, {"kind", "backup"}, {"state", "done"}, {"result", 42}});
        status["jobs"].push_back("not a job");
        response.json = SecretText(status.dump());
        return response;
    }

    std::vector<std::int64_t> runRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

private:
    LocalEngine m_engine;
    std::mutex m_mutex;
    std::vector<std::int64_t> m_runs;
};

struct RecordingChannel final : HealthChannel {
    std::vector<std::pair<std::vector<HealthIncident>, Labels>> deliveries;
    std::string name() const override { return "recording"; }
    void deliver(const std::vector<HealthIncident> &incidents, const Labels &labels, Instant) override
    {
        deliveries.emplace_back(incidents, labels);
    }
};

TEST(JobSupervisorEngine, BackupAskedForAgainWhileItRunsKeepsItsAccessUntilTheEngineIsIdle)
{
    TOLM_REQUIRE_MAIL_PEERS(mail);
    TempDir root("tolm-supervisor");
    const auto dataDir = root / "data";
    ASSERT_EQ(tolm_init(dataDir.c_str(), Json{{"log_dir", (root / "logs").string()}}.dump().c_str()), 0);

    // A destination folder remembered the way the application does it; the
    // agent's supervisor opens the shared grant.
    const auto folder = root / "disk";
    std::filesystem::create_directories(folder);
    const TolmSettings shared(root / "shared.conf");
    const auto defaultsFile = QString::fromStdString((root / "Tolm.conf").string());
    {
        QSettings defaults(defaultsFile, JsonSettingsFormat::format());
        ASSERT_TRUE(FolderGrants::remember(folder, defaults, shared).has_value());
    }
    const auto openDefaults = [defaultsFile] {
        return std::make_unique<QSettings>(defaultsFile, JsonSettingsFormat::format());
    };

    // A mailbox of the test's own, reached through the gate.
    std::random_device random;
    const std::string user = "supervised" + std::to_string(random());
    const std::string password = "pw" + std::to_string(random());
    ASSERT_TRUE(add_dovecot_user(mail.conf, user, password, mail.mailRoot));
    for (int i = 0; i < 3; ++i) {
        const auto message = root / ("m" + std::to_string(i) + ".eml");
        std::ofstream(message) << "From: a@example.org\r\nTo: b@example.org\r\nSubject: number " << i
                               << "\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m" << i
                               << "@example.org>\r\n\r\nHello.\r\n";
        ASSERT_TRUE(doveadm(mail.conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
    }
    GateProxy gate(static_cast<std::uint16_t>(mail.port));

    auto engine = std::make_shared<TamperedHistory>();
    CountingGrants grants;
    FinishedBackupsLog finished;
    JobSupervisor::Options options;
    options.scopedBookmarks = false;
    options.engine = engine;
    options.grants = grants.wrap(JobSupervisor::AccessGrants::live(false, &shared, openDefaults));
    options.finishedBackups = finished.step();
    options.diskIsFull = [] { return false; };  // the disk has room
    const auto indexPath = TolmPaths::indexURL(dataDir);
    options.accounts = [indexPath] { return JobSupervisor::accounts(indexPath); };
    options.pollInterval = 50ms;
    JobSupervisor supervisor(std::move(options));

    const Json account = {{"provider", "imap"},  {"username", user},        {"password", password},
                          {"label", "Supervised"}, {"host", mail.host},     {"port", gate.port()},
                          {"security", "tls"},   {"sink_ids", Json::array()}};
    const EngineResponse added =
        supervisor.perform(EngineRequest(Command::accountAdd, std::nullopt, SecretText(account.dump())));
    ASSERT_EQ(added.code, 0) << added.message.value_or("") << " " << added.reason.value_or("");
    const auto accountId = Json::parse(added.json->reveal()).at("account_id").get<std::int64_t>();
    EXPECT_EQ(grants.opens(), 0) << "adding an account needs no folder";

    gate.shut();
    ASSERT_EQ(supervisor.perform(EngineRequest(Command::runNow, accountId)), reply(0));
    EXPECT_TRUE(supervisor.isWatching());
    const JobSupervisor::Paths held{FolderGrants::key(folder)};
    EXPECT_EQ(supervisor.openAccess(), held);

    // The scheduler's turn while the job is watched: nothing is sent.
    EXPECT_FALSE(supervisor.runDue());
    // The user asks again: the engine refuses (3), the running job keeps its access.
    EXPECT_EQ(supervisor.perform(EngineRequest(Command::runNow, accountId)).code, 3);
    EXPECT_TRUE(supervisor.isWatching());
    EXPECT_EQ(supervisor.openAccess(), held);
    EXPECT_EQ(grants.opens(), 1);
    EXPECT_EQ(grants.closes(), 0) << "access ended while the backup still ran";
    std::this_thread::sleep_for(300ms);  // a few busy polls
    EXPECT_TRUE(supervisor.isWatching());
    EXPECT_EQ(grants.closes(), 0);
    EXPECT_TRUE(finished.calls.empty());

    gate.open();
    ASSERT_TRUE(eventually([&] { return !supervisor.isWatching(); }, 120s)) << "the watch never ended";
    ASSERT_TRUE(eventually([&] { return finished.size() == 1; }));
    EXPECT_TRUE(supervisor.openAccess().empty());
    ASSERT_EQ(grants.closed.size(), 1u);
    EXPECT_EQ(grants.closed[0], held);

    const auto &[jobs, diskFull] = finished.calls[0];
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, "backup");
    EXPECT_EQ(jobs[0].state, "done");
    ASSERT_TRUE(jobs[0].result && jobs[0].result->accounts);
    ASSERT_EQ(jobs[0].result->accounts->size(), 1u);
    EXPECT_EQ(jobs[0].result->accounts->at(0).accountId, accountId);
    EXPECT_EQ(jobs[0].result->accounts->at(0).newMessages, 3);
    EXPECT_FALSE(diskFull);
    EXPECT_EQ(supervisor.lastSeenJob(), jobs[0].jobId);

    EXPECT_EQ(engine->runRequests(), (std::vector<std::int64_t>{accountId, accountId}))
        << "the scheduler sent a request while the job was watched";

    // Backed up just now: nothing is due (code 4), which is not logged.
    {
        LogCapture log;
        EXPECT_FALSE(supervisor.runDue());
        EXPECT_TRUE(log.lines("tolm.jobs").empty());
    }
    EXPECT_FALSE(supervisor.isWatching());

    // The health check reads the real index: a fresh account gives no
    // incident, and its label comes along.
    auto channel = std::make_shared<RecordingChannel>();
    supervisor.checkHealth(HealthContext{1, false, std::nullopt}, std::nullopt,
                           std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()),
                           {channel});
    ASSERT_EQ(channel->deliveries.size(), 1u);
    EXPECT_TRUE(channel->deliveries[0].first.empty());
    EXPECT_EQ(channel->deliveries[0].second, (HealthChannel::Labels{{accountId, "Supervised"}}));
    EXPECT_EQ(JobSupervisor::labels(indexPath).accounts, (std::map<std::int64_t, std::string>{{accountId, "Supervised"}}));
}

} // namespace
} // namespace tolm
