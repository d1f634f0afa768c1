// The typed operations of TolmCore against the real engine of this process:
// what the init record carries, the status before and after, stopping with
// nothing running and with a backup running, failures carrying the engine's
// own message and reason, and the preview, export, discovery and search
// operations on real data.
#include "bridge/engine_client.h"
#include "bridge/tolm_core.h"

#include "engine_start.h"
#include "records_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = TolmCore::StopOutcome;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNoSuchAccount = 424242;
constexpr std::int64_t kNoSuchSink = 434343;
constexpr std::int64_t kNoSuchMessage = 454545;

const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::idle:
        return "idle";
    case Outcome::busy:
        return "busy";
    case Outcome::unknown:
        return "unknown";
    }
    return "?";
}

std::string describe(const Done &done) { return done ? "done" : done.error().description(); }

// The engine's error of a failed operation; a failure of any other kind, or
// success, is a test failure.
TolmError engineError(const Done &done)
{
    if (done) {
        ADD_FAILURE() << "the operation succeeded";
        return TolmError(0, "", std::nullopt);
    }
    const TolmError *error = done.error().engine();
    if (!error) {
        ADD_FAILURE() << "not an engine error: " << done.error().description();
        return TolmError(0, "", std::nullopt);
    }
    return *error;
}

// The status once no job runs.
EngineStatus idleStatus(std::chrono::seconds limit = 120s)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto status = TolmCore::status().result();
        if (!status) {
            ADD_FAILURE() << "status: " << status.error().description();
            return {};
        }
        if (!status->busy || Clock::now() >= deadline) {
            EXPECT_FALSE(status->busy) << "the engine is still busy";
            return *status;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<fs::path> logFiles(const fs::path &folder, const std::string &process)
{
    std::vector<fs::path> files;
    if (!fs::exists(folder))
        return files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("tolm-" + process + "-") && name.ends_with(".log"))
            files.push_back(entry.path());
    }
    return files;
}

std::uintmax_t totalSize(const std::vector<fs::path> &files)
{
    std::uintmax_t size = 0;
    for (const auto &file : files)
        size += fs::file_size(file);
    return size;
}

// --- Before and while initialising (a process of its own) -------------------

TEST(TolmCoreOperationsStart, StatusAndInitRecordAsTheEngineSeesThem)
{
    TOLM_REQUIRE_ENGINE_NOT_STARTED();
    test::TempDir root("tolm-core-ops");
    const auto dataDir = root / "data";
    const auto logs = root / "logs";

    const auto before = TolmCore::status().result();
    ASSERT_TRUE(before) << before.error().description();
    EXPECT_FALSE(before->initialized);
    EXPECT_FALSE(before->version.empty());
    EXPECT_FALSE(before->sqliteVersion.empty());
    EXPECT_EQ(before->dataDir, std::nullopt);
    EXPECT_EQ(before->indexPath, std::nullopt);
    EXPECT_EQ(before->keychain, std::nullopt);
    EXPECT_FALSE(before->busy);
    EXPECT_TRUE(before->jobs.empty());

    // Before tolm_init: the engine refuses with its own message; the
    // stop reads a status that says idle.
    const struct {
        const char *name;
        Done done;
    } refused[] = {
        {"run now", TolmCore::runNow(0).result()},
        {"cancel", TolmCore::cancel(0).result()},
        {"remove an account", TolmCore::removeAccount(1).result()},
        {"export a message", TolmCore::exportMessage(1, (root / "m.eml").string()).result()},
    };
    for (const auto &c : refused) {
        const TolmError error = engineError(c.done);
        EXPECT_EQ(error.rawCode(), 2) << c.name << ": " << error.description();
        EXPECT_NE(error.message(), "error 2") << c.name;
    }
    EXPECT_EQ(TolmCore::cancelAndWait(3, 2s).result(), Outcome::idle);
    const auto compiled = TolmCore::compileSearch(SearchRequest{.text = "report"});
    ASSERT_TRUE(compiled) << compiled.error().description();
    EXPECT_FALSE(compiled->empty);

    // Every argument absent: the engine gets {} and starts.
    Done done = TolmCore::initialize(dataDir.string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt).result();
    ASSERT_TRUE(done) << describe(done);
    const auto after = TolmCore::status().result();
    ASSERT_TRUE(after) << after.error().description();
    EXPECT_TRUE(after->initialized);
    EXPECT_EQ(after->dataDir, dataDir.string());
    ASSERT_TRUE(after->indexPath.has_value());
    EXPECT_TRUE(after->indexPath->starts_with(dataDir.string())) << *after->indexPath;
    EXPECT_EQ(after->keychain, "legacy");
    EXPECT_EQ(after->version, before->version);

    // The engine refuses a process name that is not lower case: it is sent
    // only together with a log folder.
    struct InitCase {
        const char *name;
        std::string dataDirectory;
        std::optional<std::string> logDirectory;
        std::optional<std::string> logProcess;
        std::optional<std::string> logLevel;
        std::optional<std::string> refusal; // the engine's message; absent: it starts
    };
    const InitCase cases[] = {
        {"a process name without a log folder", dataDir.string(), std::nullopt, "Agent", std::nullopt, std::nullopt},
        {"a process name with a log folder", dataDir.string(), logs.string(), "Agent", std::nullopt,
         "log_process: a-z, 0-9 and - only"},
        {"an unknown log level", dataDir.string(), std::nullopt, std::nullopt, "loud",
         "log_level must be error, warn, info, debug, trace or off"},
        {"a relative data directory", "data", std::nullopt, std::nullopt, std::nullopt,
         "data_dir must be an absolute path"},
        {"the same values again", dataDir.string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        done = TolmCore::initialize(c.dataDirectory, std::nullopt, c.logDirectory, c.logProcess, c.logLevel).result();
        if (c.refusal) {
            const TolmError error = engineError(done);
            EXPECT_EQ(error.rawCode(), 1) << error.description();
            EXPECT_EQ(error.message(), *c.refusal);
        } else {
            EXPECT_TRUE(done) << describe(done);
        }
    }
    EXPECT_FALSE(fs::exists(logs)) << "a refused initialisation made the log folder";

    // With a log folder the engine writes its log under the process's name;
    // a later name without a folder does not reach it, so the log keeps its name.
    done = TolmCore::initialize(dataDir.string(), std::nullopt, logs.string(), "app", "info").result();
    ASSERT_TRUE(done) << describe(done);
    const auto appLogs = logFiles(logs, "app");
    ASSERT_EQ(appLogs.size(), 1u);
    const auto written = totalSize(appLogs);
    EXPECT_GT(written, 0u);
    done = TolmCore::initialize(dataDir.string(), std::nullopt, std::nullopt, "other", "info").result();
    ASSERT_TRUE(done) << describe(done);
    const auto deadline = Clock::now() + 5s;
    while (totalSize(logFiles(logs, "app")) == written && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GT(totalSize(logFiles(logs, "app")), written) << "the second initialisation was not logged";
    EXPECT_TRUE(logFiles(logs, "other").empty());

    // A keychain access group reaches the engine too.
    done = TolmCore::initialize(dataDir.string(), "group.test", std::nullopt, std::nullopt, std::nullopt).result();
    ASSERT_TRUE(done) << describe(done);
    const auto grouped = TolmCore::status().result();
    ASSERT_TRUE(grouped) << grouped.error().description();
    EXPECT_EQ(grouped->keychain, "protected");
}

// --- An engine started through TolmCore on a data directory of its own ------

class TolmCoreOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Done done =
            TolmCore::initialize(m_dataDir.string(), std::nullopt, std::nullopt, "app", "off").result();
        ASSERT_TRUE(done) << describe(done);
    }

    // Imports the small mbox into a new offline account; returns the id of
    // its HTML letter.
    std::int64_t importedReport()
    {
        testing::writeFile(m_mbox, testing::smallMbox());
        const EngineClient client(std::make_shared<LocalEngine>());
        const auto started = client.importMbox(
            ImportRequest{.accountName = "Old mail", .paths = {m_mbox.string()}, .upload = false,
                          .sinkIds = std::vector<std::int64_t>{}},
            {});
        EXPECT_TRUE(started) << (started ? "" : started.error().description());
        idleStatus();
        return testing::indexId(m_dataDir, "SELECT id FROM messages WHERE subject = 'Quarterly report'");
    }

    test::TempDir m_root{"tolm-core-ops"};
    fs::path m_dataDir = m_root / "data";
    fs::path m_mbox = m_root / "old-mail.mbox";
};

TEST_F(TolmCoreOperations, StopWithNothingRunningReadsOnceAndIsIdle)
{
    // The pause is a minute: a wait that slept before or after its read
    // would take that long, a single read takes a moment even on a busy
    // machine, so half of it tells the two apart.
    for (const int polls : {0, 1, -3, 5}) {
        const auto start = Clock::now();
        const Outcome outcome = TolmCore::cancelAndWait(polls, 60s).result();
        const auto took = Clock::now() - start;
        EXPECT_EQ(outcome, Outcome::idle) << polls << " polls: " << outcomeName(outcome);
        EXPECT_LT(took, 30s) << polls << " polls";
    }
}

TEST_F(TolmCoreOperations, StatusOnlyFailuresCarryTheEnginesOwnError)
{
    const struct {
        const char *name;
        const char *exportName;
        std::function<QFuture<Done>()> call;
        std::int32_t code;
    } cases[] = {
        {"cancel with nothing running", "tolm_cancel", [] { return TolmCore::cancel(0); }, 4},
        {"run an unknown account", "tolm_run_now", [] { return TolmCore::runNow(kNoSuchAccount); }, 4},
        {"remove an unknown account", "tolm_account_remove", [] { return TolmCore::removeAccount(kNoSuchAccount); }, 4},
        {"remove an unknown destination", "tolm_sink_remove", [] { return TolmCore::removeSink(kNoSuchSink); }, 4},
        {"update an unknown account", "tolm_account_update",
         [] { return TolmCore::updateAccount(AccountUpdate{.accountId = kNoSuchAccount, .enabled = false}); }, 4},
        {"export an unknown message", "tolm_export_message",
         [this] { return TolmCore::exportMessage(kNoSuchMessage, (m_root / "x.eml").string()); }, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TolmError error = engineError(c.call().result());
        EXPECT_EQ(error.rawCode(), c.code) << error.description();
        // The message and reason are the engine's record of this very call.
        const auto status = TolmCore::status().result();
        ASSERT_TRUE(status && status->lastError) << error.description();
        EXPECT_EQ(status->lastError->function, c.exportName);
        EXPECT_EQ(error, TolmError(status->lastError->code, status->lastError->message, status->lastError->reason));
        EXPECT_NE(error.message(), "error " + std::to_string(c.code));
    }
}

TEST_F(TolmCoreOperations, AnImportedLetterIsViewedAndExported)
{
    const std::int64_t id = importedReport();
    const auto view = TolmCore::messageView(id).result();
    ASSERT_TRUE(view) << view.error().description();
    EXPECT_EQ(view->messageId, id);
    EXPECT_EQ(view->subject, "Quarterly report");
    ASSERT_EQ(view->inlineParts().size(), 1u);
    EXPECT_EQ(std::string(view->inlineParts()[0].data.begin(), view->inlineParts()[0].data.end()), testing::kImageBytes);
    const auto pdf = std::find_if(view->attachments.begin(), view->attachments.end(),
                                  [](const auto &attachment) { return attachment.name == "report.pdf"; });
    ASSERT_NE(pdf, view->attachments.end());

    const auto unknown = TolmCore::messageView(kNoSuchMessage).result();
    ASSERT_FALSE(unknown);
    ASSERT_NE(unknown.error().engine(), nullptr) << unknown.error().description();
    EXPECT_EQ(unknown.error().engine()->rawCode(), 4);

    struct ExportCase {
        const char *name;
        std::function<QFuture<Done>(const std::string &path)> call;
        std::int32_t refusedCode;       // 0: the file is written
        std::vector<std::string> holds; // parts of the file written
    };
    const std::int32_t pdfIndex = pdf->index;
    const ExportCase cases[] = {
        {"the letter", [id](const std::string &path) { return TolmCore::exportMessage(id, path); }, 0,
         {"Subject: Quarterly report", "JVBERi0xLjQKJSBUb2xtIHRlc3QK"}},
        {"the PDF", [id, pdfIndex](const std::string &path) { return TolmCore::exportAttachment(id, pdfIndex, path); },
         0, {testing::kPdfBytes}},
        // Handed over unchanged: -1 is refused as negative, not looked up as
        // some large index.
        {"a negative attachment index",
         [id](const std::string &path) { return TolmCore::exportAttachment(id, -1, path); }, 1, {}},
        {"an attachment index past the end",
         [id](const std::string &path) { return TolmCore::exportAttachment(id, 99, path); }, 4, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_root / ("export-" + std::to_string(++n));
        const Done done = c.call(path.string()).result();
        if (c.refusedCode == 0) {
            ASSERT_TRUE(done) << describe(done);
            std::ifstream in(path, std::ios::binary);
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const auto &part : c.holds)
                EXPECT_NE(file.find(part), std::string::npos) << part << " not in\n" << file;
        } else {
            const TolmError error = engineError(done);
            EXPECT_EQ(error.rawCode(), c.refusedCode) << error.description();
            const auto status = TolmCore::status().result();
            ASSERT_TRUE(status && status->lastError) << error.description();
            EXPECT_EQ(status->lastError->function, "tolm_export_attachment");
            EXPECT_EQ(error, TolmError(status->lastError->code, status->lastError->message, status->lastError->reason));
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

TEST_F(TolmCoreOperations, DiscoveryAnswersAsTheEngineDoes)
{
    testing::writeFile(m_mbox, testing::smallMbox());
    const auto found = TolmCore::discoverImport({m_mbox.string()}).result();
    ASSERT_TRUE(found) << found.error().description();
    ASSERT_EQ(found->files.size(), 1u);
    EXPECT_EQ(found->files[0].path, m_mbox.string());
    EXPECT_EQ(found->totalBytes, static_cast<std::int64_t>(fs::file_size(m_mbox)));

    // No paths: the answer is the engine's to {"paths": []}, whatever it is.
    char *out = nullptr;
    const std::int32_t code = tolm_import_discover(R"({"paths":[]})", &out);
    const auto raw = testing::taken(code, out);
    const auto none = TolmCore::discoverImport({}).result();
    if (raw.code == 0) {
        ASSERT_TRUE(none) << none.error().description();
        EXPECT_EQ(*none, decodeRecord<ImportDiscovery>(raw.text).value());
    } else {
        ASSERT_FALSE(none);
        ASSERT_NE(none.error().engine(), nullptr) << none.error().description();
        EXPECT_EQ(*none.error().engine(), TolmError(raw.code, raw.message(), raw.reason().empty()
                                                                                 ? std::nullopt
                                                                                 : std::optional(raw.reason())));
    }
}

// --- With the peers ----------------------------------------------------------

class TolmCoreOperationsWithPeers : public testing::RecordsEngineWithPeers {
protected:
    void startEngine() override
    {
        const Done done =
            TolmCore::initialize((m_dir / "data").string(), std::nullopt, std::nullopt, std::nullopt, "off").result();
        ASSERT_TRUE(done) << describe(done);
    }

    // A new Dovecot user with `letters` in the INBOX, added as an account.
    std::int64_t accountWith(const std::vector<std::string> &letters, std::string *password = nullptr)
    {
        const std::string user = testing::uniqueName("core-ops");
        const std::string secret = testing::uniqueName("pw");
        EXPECT_TRUE(test::add_dovecot_user(m_imapConf, user, secret, m_mailRoot));
        testing::fillInbox(m_mailRoot, user, letters);
        if (password)
            *password = secret;
        const AccountRequest request{.provider = AccountRequest::Provider::imap,
                                     .username = user,
                                     .password = SecretText(secret),
                                     .host = m_imapHost,
                                     .port = m_imapPort,
                                     .security = "tls",
                                     .sinkIds = {}};
        const auto added = TolmCore::addAccount(request.forSetup()).result();
        EXPECT_TRUE(added) << added.error().description();
        return added ? added->accountId : 0;
    }
};

TEST_F(TolmCoreOperationsWithPeers, ReauthorizeFailsWithTheEnvelopesMessageAndReason)
{
    std::string password;
    const std::int64_t account = accountWith({}, &password);
    ASSERT_GT(account, 0);

    const Done right = TolmCore::reauthorize(ReauthRequest::withPassword(account, SecretText(password))).result();
    EXPECT_TRUE(right) << describe(right);

    const struct {
        const char *name;
        ReauthRequest request;
        std::int32_t code;
        std::optional<std::string> reason;
    } cases[] = {
        {"a wrong password", ReauthRequest::withPassword(account, SecretText("not-it")), 5, "login_rejected"},
        {"an unknown account", ReauthRequest::withPassword(kNoSuchAccount, SecretText(password)), 4, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = testing::callWith(&tolm_account_reauth, c.request);
        const TolmError error = engineError(TolmCore::reauthorize(c.request).result());
        EXPECT_EQ(error.rawCode(), c.code) << error.description();
        EXPECT_EQ(error.reason(), c.reason) << error.description();
        // The envelope's words, not a bare code.
        EXPECT_EQ(raw.code, c.code) << raw.describe();
        EXPECT_EQ(error.message(), raw.message());
        EXPECT_FALSE(error.message().empty());
    }
}

TEST_F(TolmCoreOperationsWithPeers, StopCancelsARunningBackupAndEndsIdle)
{
    // About 12 MB of mail: the backup is still fetching when it is stopped.
    std::vector<std::string> letters;
    for (int n = 1; n <= 1500; ++n)
        letters.push_back(testing::plainLetter("Letter " + std::to_string(n), "stop-" + std::to_string(n) + "@example.org", 100));
    const std::int64_t account = accountWith(letters);
    ASSERT_GT(account, 0);

    const Done run = TolmCore::runNow(account).result();
    ASSERT_TRUE(run) << describe(run);
    const auto running = TolmCore::status().result();
    ASSERT_TRUE(running) << running.error().description();
    ASSERT_TRUE(running->busy) << "the backup ended before it could be stopped";

    // One read and no pause, whatever the engine answers: a pause would be
    // a minute, a read takes a moment.
    const auto start = Clock::now();
    const Outcome once = TolmCore::cancelAndWait(0, 60s).result();
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_NE(once, Outcome::unknown);

    // Then a wait of at most 600 reads 50 ms apart. The job ends at its next
    // step, which under load can be seconds away (one run waited more than
    // the application's 80 reads), so the budget is the generous one.
    const Outcome outcome = TolmCore::cancelAndWait(600, 50ms).result();
    EXPECT_EQ(outcome, Outcome::idle) << outcomeName(outcome);

    const auto after = TolmCore::status().result();
    ASSERT_TRUE(after) << after.error().description();
    EXPECT_FALSE(after->busy);
    ASSERT_EQ(after->jobs.size(), 1u);
    EXPECT_EQ(after->jobs[0].kind, "backup");
    EXPECT_EQ(after->jobs[0].state, "cancelled");
}

} // namespace
} // namespace tolm
