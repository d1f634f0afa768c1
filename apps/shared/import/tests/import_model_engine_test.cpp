// The import model against the real engine of this process (a temporary
// data directory): an Apple Mail export (a folder of .mbox bundles), a Google
// Takeout file whose labels stay with its messages, and a file cut off in the middle
// of its last letter. Discovery, the import, the progress reads and the
// ledger are all real; each test runs in a process of its own.
#include "import/import_model.h"

#include "bridge/tests/engine_start.h"
#include "bridge/tolm_core.h"
#include "index/tolm_index.h"
#include "restore/tests/restore_settings.h"

#include <QFuture>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ImportModel::PhaseKind;

// Builds one mbox entry: the "From " separator line, the headers, a blank line and a body. The
// empty line at the end lets entries be joined with +. Whatever goes into extraHeaders must end
// each header with a newline, because the blank line that closes the headers follows directly.
std::string letter(const std::string &subject, const std::string &id, const std::string &extraHeaders = "")
{
    return "From sender@example.org Mon Apr  1 10:00:00 2024\n"
           "From: Ann <ann@example.org>\nTo: me@example.net\nSubject: " +
           subject + "\nDate: Mon, 01 Apr 2024 10:00:00 +0000\nMessage-ID: <" + id + "@example.org>\n" + extraHeaders +
           "\nHello from " + subject + ".\n\n";
}

// The parent folders are made first, since opening the stream does not create them. The stream is
// a temporary, so it is flushed and closed at the end of the statement and the bytes are on disk
// before discovery looks. Binary mode keeps the line ends as written.
void write(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class ImportModelEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper ends just the helper; the wrapper makes SetUp return as
        // well, and gtest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(test::startEngine());
        auto status = EngineClient(m_local).status();
        ASSERT_TRUE(status && status->dataDir);
        // The progress reader and folderNames open the index file themselves, so its path is
        // derived from the data directory the engine reports.
        m_indexPath = fs::path(*status->dataDir) / "store" / "index.sqlite";
    }

    // The engine and progress callbacks hold copies of what they need, as progress reads run on
    // the pool. forgetGrants captures the fixture itself, so a model must not outlive it; the
    // tests keep their models as locals.
    ImportModel::Dependencies deps()
    {
        return ImportModel::Dependencies{
            .engine = [local = m_local]() -> Result<EngineClient> { return EngineClient(local); },
            .progress = [path = m_indexPath](std::int64_t account) -> std::optional<ProgressSummary> {
                // The index is opened anew for each read, and an index that cannot be opened
                // counts as no progress.
                auto index = TolmIndex::open(path.string());
                if (!index)
                    return std::nullopt;
                auto row = importProgress(**index, account);
                // The result wraps an optional row: a failed read and a missing row both come out
                // as nothing.
                return row ? *row : std::nullopt;
            },
            .grants = [](const std::vector<std::string> &) { return std::vector<QByteArray>{}; },
            .forgetGrants = [this](const std::vector<std::string> &paths) { m_forgotten.push_back(paths); },
            .ledger = ImportLedger(m_settings.settings),
            .timing = {.pollInterval = 50ms, .readTries = 5, .retryPause = 50ms},
            .destinations = [] { return std::vector<std::int64_t>{}; },
        };
    }

    // Blocks until discovery has answered. A failure is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value, and the caller then goes on with an empty
    // discovery.
    ImportDiscovery discover(const std::vector<std::string> &paths)
    {
        auto future = TolmCore::discoverImport(paths);
        future.waitForFinished();
        auto discovery = future.result();
        EXPECT_TRUE(discovery.has_value()) << discovery.error().description();
        return discovery ? *discovery : ImportDiscovery{};
    }

    // Imports into a new account kept only on this computer.
    std::unique_ptr<ImportModel> importNew(const std::vector<std::string> &paths)
    {
        auto model = std::make_unique<ImportModel>(discover(paths), paths, std::vector<QByteArray>{}, std::nullopt,
                                                   deps());
        // deps() offers no destinations, so this choice is what lets a new account start.
        model->setOnlyOnThisComputer(true);
        EXPECT_TRUE(model->canStart());
        model->start();
        // qWaitFor keeps the event loop turning, which the model needs to take in answers on this
        // thread. The wait relies on start() entering the running phase before it returns;
        // otherwise it would end at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 60000));
        return model;
    }

    std::vector<std::string> folderNames(std::int64_t account)
    {
        auto index = TolmIndex::open(m_indexPath.string());
        EXPECT_TRUE(index.has_value());
        std::vector<std::string> names;
        if (index) {
            // A failed read gives an empty list, which then shows up in the caller's comparison.
            for (const auto &folder : (*index)->folders(account).value_or(std::vector<AccountAdded::Folder>{}))
                names.push_back(folder.name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir m_root{"tolm-import-model"};
    test::TempSettings m_settings;
    std::shared_ptr<LocalEngine> m_local = std::make_shared<LocalEngine>();
    fs::path m_indexPath;
    // One element per forgetGrants call, so a test sees how often it was called as well as with
    // which paths.
    std::vector<std::vector<std::string>> m_forgotten;
};

TEST_F(ImportModelEngine, AnAppleMailExportBecomesOneFolderPerMailbox)
{
    const fs::path exported = m_root / "Mail export";
    // Each mailbox is a folder named *.mbox holding a file named "mbox". The test passes the
    // folder above them, so discovery has to go down two levels, and displayName() must give the
    // bundle's name, not "mbox".
    write(exported / "Inbox.mbox" / "mbox", letter("First", "a1") + letter("Second", "a2"));
    write(exported / "Receipts.mbox" / "mbox", letter("Receipt", "a3"));
    const auto discovery = discover({exported.string()});
    ASSERT_EQ(discovery.files.size(), 2u);
    std::vector<std::string> shown;
    for (const auto &file : discovery.files) {
        EXPECT_EQ(file.source(), ImportDiscovery::File::Source::appleMail) << file.path;
        shown.push_back(file.displayName());
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Inbox.mbox", "Receipts.mbox"}));

    auto model = importNew({exported.string()});
    // Fatal, because the next line dereferences the phase's optional result.
    ASSERT_EQ(model->phaseKind(), Kind::finished) << (model->problem() ? model->problem()->message() : "");
    const auto &report = model->phase().result->report;
    // Two letters in Inbox and one in Receipts.
    EXPECT_EQ(report.imported, 3);
    EXPECT_EQ(report.unreadableFiles(), 0);
    ASSERT_TRUE(model->accountID());
    EXPECT_EQ(model->phase().result->accountId, *model->accountID());
    EXPECT_EQ(folderNames(*model->accountID()).size(), 2u);
    // Every file was read: the entry and the grants are gone.
    EXPECT_TRUE(m_settings.settings->allKeys().empty());
    // A single call with the exported folder as it was chosen, not the two mailbox files found in
    // it.
    EXPECT_EQ(m_forgotten, (std::vector<std::vector<std::string>>{{exported.string()}}));

    // The same files again into the same account: nothing is added twice.
    model->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 60000));
    ASSERT_EQ(model->phaseKind(), Kind::finished);
    EXPECT_EQ(model->phase().result->report.imported, 0);
    // Counts files, not letters: both mailboxes are recognised as already imported, so none of
    // their three letters is added.
    EXPECT_EQ(model->phase().result->report.alreadyImportedFiles(), 2);
}

TEST_F(ImportModelEngine, ATakeoutFileKeepsItsLabels)
{
    const fs::path takeout = m_root / "Takeout" / "Mail" / "All mail Including Spam and Trash.mbox";
    // Both letters carry the label Work next to a different second one, so a count by that label
    // must reach both.
    write(takeout, letter("Hello", "t1", "X-GM-THRID: 1111\nX-Gmail-Labels: Inbox,Work\n") +
                       letter("Invoice", "t2", "X-GM-THRID: 2222\nX-Gmail-Labels: Work,Important\n"));
    const auto discovery = discover({takeout.string()});
    ASSERT_TRUE(discovery.takeout);
    // Built by hand instead of through importNew, so that the offered name can be checked before
    // the start.
    auto model = std::make_unique<ImportModel>(discovery, std::vector<std::string>{takeout.string()},
                                               std::vector<QByteArray>{}, std::nullopt, deps());
    EXPECT_EQ(model->accountName(), "Google Takeout");
    model->setOnlyOnThisComputer(true);
    model->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 60000));
    ASSERT_EQ(model->phaseKind(), Kind::finished) << (model->problem() ? model->problem()->message() : "");
    EXPECT_EQ(model->phase().result->report.imported, 2);
    EXPECT_EQ(model->accountLabel(), "Google Takeout");
    // Read as a Takeout export: one "All Mail" folder, the labels kept with
    // each message.
    const auto &file = model->phase().result->report.files.at(0);
    EXPECT_EQ(file.format, "takeout");
    EXPECT_EQ(folderNames(*model->accountID()), std::vector<std::string>{"All Mail"});
    auto index = TolmIndex::open(m_indexPath.string());
    ASSERT_TRUE(index.has_value());
    const auto labelled = (*index)->read([](const indexsql::Database &db) {
        // The substring match finds Work wherever it stands among a message's labels: after Inbox
        // in the first letter, before Important in the second.
        auto row = db.prepare("SELECT count(*) AS n FROM message_locations WHERE gmail_labels LIKE '%Work%'");
        // count(*) gives exactly one row, so a single step is enough before reading the column.
        row.step();
        return row.int64("n");
    });
    EXPECT_EQ(labelled, IndexResult<std::int64_t>(2));
}

TEST_F(ImportModelEngine, ACutOffLastLetterIsSkippedAsTruncated)
{
    const fs::path cut = m_root / "cut.mbox";
    // The second entry stops inside its Subject line, with no blank line and no body, while the
    // first one is complete.
    write(cut, letter("Whole", "c1") + "From sender@example.org Mon Apr  1 10:00:00 2024\nFrom: x@example.org\nSubject: cu");
    auto model = importNew({cut.string()});
    ASSERT_EQ(model->phaseKind(), Kind::finished) << (model->problem() ? model->problem()->message() : "");
    const auto &report = model->phase().result->report;
    EXPECT_EQ(report.imported, 1);
    // The damaged letter is counted under its reason and listed, yet the import still ends as
    // finished: a bad letter is not an unreadable file.
    EXPECT_EQ(report.reasons(), (std::vector<ImportReport::ReasonCount>{{"truncated", 1}}));
    ASSERT_EQ(report.unparseableList.size(), 1u);
    EXPECT_EQ(report.unparseableList[0].reason, "truncated");
    EXPECT_FALSE(model->canRetry()) << "the file itself was read to its end";
}

} // namespace
} // namespace tolm
