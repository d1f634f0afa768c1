// The restore model against the real engine of this process and the test
// Dovecot: an imported archive is checked and then restored into an IMAP
// account of a Dovecot user of this test's own, and the letters are looked
// for on the server with doveadm. The progress is read from the real index.
#include "restore/restore_model.h"

#include "bridge/tests/engine_start.h"
#include "bridge/tests/records_test_support.h"
#include "index/tolm_index.h"
#include "restore/restore_folders.h"
#include "restore_settings.h"

#include "dovecot_user.h"
#include "mail_peers.h"
#include "run_program.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RestoreModel::PhaseKind;

// The UIDs doveadm finds in one of the user's folders.
std::vector<std::string> found(const std::string &conf, const std::string &user, const std::string &folder,
                               const std::vector<std::string> &query = {"ALL"})
{
    std::vector<std::string> argv{"doveadm", "-c", conf, "search", "-u", user, "mailbox", folder};
    argv.insert(argv.end(), query.begin(), query.end());
    const auto run = test::run_program(argv);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < run.out.size()) {
        const std::size_t end = std::min(run.out.find('\n', start), run.out.size());
        if (end > start)
            lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(RestoreModelEngine, AnArchiveIsCheckedThenRestoredIntoADovecotAccount)
{
    TOLM_REQUIRE_MAIL_PEERS(mail);
    ASSERT_NO_FATAL_FAILURE(test::startEngine());
    const auto local = std::make_shared<LocalEngine>();
    const EngineClient client(local);
    const auto status = client.status();
    ASSERT_TRUE(status && status->dataDir);
    const fs::path indexPath = fs::path(*status->dataDir) / "store" / "index.sqlite";

    // The account to restore into: a Dovecot user of this test alone.
    const std::string user = testing::uniqueName("restore-model");
    const std::string password = testing::uniqueName("pw");
    ASSERT_TRUE(test::add_dovecot_user(mail.conf, user, password, mail.mailRoot));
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
    const std::string folder = RestorePlan::defaultFolder(std::chrono::system_clock::now(), "Restored Tolm");
    const RestorePlan plan{.accountID = imported->accountId, .scope = RestorePlan::Scope::folders({}),
                           .toFolder = folder};
    RestoreModel model(plan, false, true, {{added->accountId, user, user, false}}, deps);
    EXPECT_EQ(model.plan().intoAccountID, added->accountId) << "the only account there is to restore into";

    model.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 60000));
    ASSERT_EQ(model.phaseKind(), Kind::checked) << (model.problem() ? model.problem()->message() : "");
    EXPECT_EQ(model.phase().report->planned(), 2);
    EXPECT_EQ(model.phase().report->appended(), 2);
    EXPECT_TRUE(model.canRestore());
    EXPECT_TRUE(found(mail.conf, user, folder).empty()) << "a dry run appends nothing";

    model.restore(false);
    EXPECT_EQ(model.phase(), RestoreModel::Phase::running(0, 2));
    EXPECT_EQ(RestoreLedger(settings.settings).pending(imported->accountId), model.plan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 60000));
    ASSERT_EQ(model.phaseKind(), Kind::finished) << (model.problem() ? model.problem()->message() : "");
    EXPECT_EQ(model.phase().report->appended(), 2);
    EXPECT_EQ(model.phase().report->failed(), 0);
    EXPECT_FALSE(model.canRetryFailed());
    EXPECT_GT(progressReads.load(), 0);
    EXPECT_TRUE(RestoreLedger(settings.settings).accounts().empty());

    EXPECT_EQ(found(mail.conf, user, folder).size(), 2u);
    EXPECT_EQ(found(mail.conf, user, folder, {"SUBJECT", "Quarterly"}).size(), 1u);
    EXPECT_EQ(found(mail.conf, user, folder, {"SUBJECT", "Lunch"}).size(), 1u);
}

} // namespace
} // namespace tolm
