// The restore model against the real engine of this process and each real
// IMAP server of the test peers: an imported archive is checked and then
// restored into an IMAP account of a user of this test's own, and the
// letters are looked for on the server by another IMAP client. The progress
// is read from the real index.
#include "restore/restore_model.h"

#include "bridge/tests/engine_start.h"
#include "bridge/tests/records_test_support.h"
#include "index/tolm_index.h"
#include "restore/restore_folders.h"
#include "restore_settings.h"

#include "imap_admin.h"
#include "imap_peers.h"
#include "peer_env.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RestoreModel::PhaseKind;

class RestoreModelEngine : public ::testing::TestWithParam<test::ImapServer>
{
};

TEST_P(RestoreModelEngine, AnArchiveIsCheckedThenRestoredIntoAnImapAccount)
{
    TOLM_REQUIRE_IMAP_PEER(mail, GetParam());
    TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(test::startEngine());
    const auto local = std::make_shared<LocalEngine>();
    const EngineClient client(local);
    const auto status = client.status();
    ASSERT_TRUE(status && status->dataDir);
    const fs::path indexPath = fs::path(*status->dataDir) / "store" / "index.sqlite";

    // The account to restore into: a user of this test alone.
    const std::string user = testing::uniqueName("restore-model");
    const std::string password = testing::uniqueName("pw");
    ASSERT_TRUE(test::add_imap_user(mail, user, password));
    const test::ImapAdmin server(mail, user, password);
    AccountRequest account;
    account.provider = AccountRequest::Provider::imap;
    account.username = user;
    account.password = SecretText(password);
    account.host = mail.host;
    account.port = static_cast<std::uint16_t>(mail.port);
    account.security = "tls";
    const auto added = client.addAccount(account);
    ASSERT_TRUE(added) << added.error().description();

    // The archive: the small mbox imported into an offline account.
    test::TempDir root("tolm-restore-model");
    testing::writeFile(root / "old.mbox", testing::smallMbox());
    const auto imported = client.importMbox(ImportRequest{.accountName = "Old mail", .paths = {(root / "old.mbox").string()},
                                                          .sinkIds = std::vector<std::int64_t>{}},
                                            {});
    ASSERT_TRUE(imported) << imported.error().description();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = client.status();
            return now && !now->busy;
        },
        60000));

    test::TempSettings settings;
    std::atomic<int> progressReads = 0;
    RestoreModel::Dependencies deps{
        .engine = [local]() -> Result<EngineClient> { return EngineClient(local); },
        .progress = [&progressReads, indexPath](std::int64_t id) -> std::optional<ProgressSummary> {
            ++progressReads;
            auto index = TolmIndex::open(indexPath.string());
            if (!index)
                return std::nullopt;
            auto row = restoreProgress(**index, id);
            return row ? *row : std::nullopt;
        },
        .timing = {.pollInterval = 100ms, .readTries = 5, .retryPause = 100ms},
        .ledger = RestoreLedger(settings.settings),
    };
    // The folder the sheet proposes, as a person sees it; Courier and Cyrus
    // keep it below INBOX, where another client finds the letters.
    const std::string toFolder = RestorePlan::defaultFolder(std::chrono::system_clock::now(), "Restored Tolm");
    const std::string folder = mail.folder(toFolder);
    const RestorePlan plan{.accountID = imported->accountId, .scope = RestorePlan::Scope::folders({}),
                           .toFolder = toFolder};
    RestoreModel model(plan, false, true, {{added->accountId, user, user, false}}, deps);
    EXPECT_EQ(model.plan().intoAccountID, added->accountId) << "the only account there is to restore into";

    model.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 60000));
    ASSERT_EQ(model.phaseKind(), Kind::checked) << (model.problem() ? model.problem()->message() : "");
    EXPECT_EQ(model.phase().report->planned(), 2);
    EXPECT_EQ(model.phase().report->appended(), 2);
    EXPECT_TRUE(model.canRestore());
    const auto folders = server.folders();
    EXPECT_TRUE(std::find(folders.begin(), folders.end(), folder) == folders.end() || server.search(folder).empty())
        << "a dry run appends nothing";

    model.restore(false);
    EXPECT_EQ(model.phase(), RestoreModel::Phase::running(0, 2));
    EXPECT_EQ(RestoreLedger(settings.settings).pending(imported->accountId), model.plan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 60000));
    ASSERT_EQ(model.phaseKind(), Kind::finished) << (model.problem() ? model.problem()->message() : "");
    EXPECT_EQ(model.phase().report->appended(), 2);
    EXPECT_EQ(model.phase().report->failed(), 0);
    EXPECT_EQ(model.phase().report->toFolder, toFolder);
    ASSERT_EQ(model.phase().report->destinations.size(), 1u);
    EXPECT_EQ(model.phase().report->destinations[0].destination, toFolder);
    EXPECT_FALSE(model.canRetryFailed());
    EXPECT_GT(progressReads.load(), 0);
    EXPECT_TRUE(RestoreLedger(settings.settings).accounts().empty());

    EXPECT_EQ(server.search(folder).size(), 2u);
    EXPECT_EQ(server.search(folder, {"SUBJECT", "Quarterly"}).size(), 1u);
    EXPECT_EQ(server.search(folder, {"SUBJECT", "Lunch"}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, RestoreModelEngine, ::testing::ValuesIn(test::imap_servers_with_cyrus()),
                         [](const auto &info) { return std::string(test::imap_server_name(info.param)); });

} // namespace
} // namespace tolm
