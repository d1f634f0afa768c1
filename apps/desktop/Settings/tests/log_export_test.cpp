// The log export over the engine's real log files: what it reads, what it
// refuses to read, and how it writes the result.
#include "log_export.h"

#include "bridge/tolm_core.h"
#include "temp_dir.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string secret = "PRIVATE KEY of the user, never to be exported";
// Only the fixed start of an export's first line; whatever follows "exported " is left out of the
// comparisons.
const std::string header = "Tolm Doze Zidivi logs, exported ";

// Binary mode and the raw stream buffer keep the bytes unchanged, so a test can look for the
// engine's log verbatim. A file that can't be opened gives an empty string, not an error, so a
// check that some text is absent proves something only next to a check that the export was
// written.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A data directory whose engine has written its log into Logs/, a private
// file of the user elsewhere, and links to it planted among the logs.
class LogExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(home / "data");
        logs = home / "Logs";
        const Done started =
            TolmCore::initialize((home / "data").string(), std::nullopt, logs.string(), "app", "info").result();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty engineLog or engineText.
        ASSERT_TRUE(started) << started.error().description();
        ASSERT_TRUE(TolmCore::status().result());
        for (const auto &entry : fs::directory_iterator(logs))
            if (entry.path().filename().string().starts_with("tolm-app-"))
                engineLog = entry.path();
        ASSERT_FALSE(engineLog.empty()) << "the engine wrote no log";
        // Taken once, before any export. The tests search for it as a substring, so lines the
        // engine appends to its log later do no harm.
        engineText = readAll(engineLog);
        ASSERT_FALSE(engineText.empty());

        privateFile = home / "id_ed25519";
        write(privateFile, secret);
        ::chmod(privateFile.c_str(), 0600);
    }

    test::TempDir home{"tolm-log-export"};
    fs::path logs;
    fs::path engineLog;
    std::string engineText;
    fs::path privateFile;
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(LogExportTest, JoinsTheEngineLogsAndSkipsLinksAndNonRegularFiles)
{
    // The link, the folder and the pipe all have names of the form tolm-*.log, so only their kind
    // can rule them out; notes.txt is a regular file that only its name rules out.
    fs::create_symlink(privateFile, logs / "tolm-zz-link.log");
    fs::create_directory(logs / "tolm-folder.log");
    // Opening a pipe for reading blocks until a writer comes, and none does here: an export that
    // opened it before checking its kind would hang.
    ASSERT_EQ(::mkfifo((logs / "tolm-pipe.log").c_str(), 0600), 0);
    write(logs / "notes.txt", "not a log");

    const fs::path out = home / "export.txt";
    const auto written = LogExport::run(logs, out, now);
    ASSERT_TRUE(written) << written.error().message();
    // The value is the number of logs copied; none of the four planted entries counts.
    EXPECT_EQ(*written, 1);
    const std::string text = readAll(out);
    EXPECT_TRUE(text.starts_with(header));
    EXPECT_NE(text.find("===== " + engineLog.filename().string() + " ====="), std::string::npos);
    EXPECT_NE(text.find(engineText), std::string::npos) << "the engine's log is copied byte for byte";
    EXPECT_EQ(text.find(secret), std::string::npos) << "a linked private file was read";
    // Skipped entries must not even leave a heading with their name.
    for (const char *skipped : {"tolm-zz-link.log", "tolm-folder.log", "tolm-pipe.log", "notes.txt"})
        EXPECT_EQ(text.find(skipped), std::string::npos) << skipped;
}

TEST_F(LogExportTest, WithoutALogFolderNoOtherFolderIsRead)
{
    // A stand-in folder in the shared temporary directory, as another user
    // could plant it, is never consulted.
    const fs::path planted = fs::temp_directory_path() / "tolm-no-logs";
    // The error code overloads don't throw, so an entry left in the shared folder by an earlier
    // run doesn't stop the test.
    std::error_code ignored;
    fs::create_directory(planted, ignored);
    fs::create_symlink(privateFile, planted / "tolm-x.log", ignored);

    // No value and an empty path both mean that there is no log folder. Each still gives a
    // successful export with a count of 0.
    for (const std::optional<fs::path> &folder : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
        const fs::path out = home / "empty.txt";
        const auto written = LogExport::run(folder, out, now);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, 0);
        const std::string text = readAll(out);
        EXPECT_TRUE(text.starts_with(header));
        // The note has to follow the introduction directly, which leaves no room for a log section
        // between them.
        EXPECT_TRUE(text.ends_with("no message content.\n(no log files yet)\n")) << text;
    }
    fs::remove(planted / "tolm-x.log", ignored);
    fs::remove(planted, ignored);
}

TEST_F(LogExportTest, ALogFolderThatIsALinkOrNotPrivateIsNotRead)
{
    const fs::path link = home / "LinkedLogs";
    fs::create_directory_symlink(logs, link);
    const fs::path open = home / "OpenLogs";
    // The new folder's mode depends on the umask, so the chmod below sets 0755 explicitly. The
    // copied log is a real one, which leaves the mode as the reason to refuse it.
    fs::create_directory(open);
    fs::copy_file(engineLog, open / engineLog.filename());
    ::chmod(open.c_str(), 0755);

    for (const fs::path &folder : {link, open}) {
        const fs::path out = home / "refused.txt";
        const auto written = LogExport::run(folder, out, now);
        // A refused folder is not an error: the export is written, with no logs in it.
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, 0) << folder;
        EXPECT_EQ(readAll(out).find(engineText), std::string::npos) << folder;
    }
}

TEST_F(LogExportTest, ReplacesAnExistingFileAndLeavesItWhenWritingFails)
{
    const fs::path out = home / "export.txt";
    write(out, "an older export");
    ASSERT_TRUE(LogExport::run(logs, out, now));
    // The header at the very start shows that the old text was replaced, not appended to.
    EXPECT_TRUE(readAll(out).starts_with(header));

    // A destination that cannot be replaced (here a folder of that name, which
    // fails for root too): it stays as it was and no temporary file is left.
    const fs::path taken = home / "taken";
    fs::create_directories(taken / "export.txt");
    write(taken / "export.txt" / "inside", "kept");
    const auto failed = LogExport::run(logs, taken / "export.txt", now);
    EXPECT_FALSE(failed);
    EXPECT_EQ(readAll(taken / "export.txt" / "inside"), "kept");
    // The one entry is the export.txt folder itself; a temporary file left beside it would make
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);
}

TEST_F(LogExportTest, TheButtonsExportRunsOffTheGuiThreadAndReports)
{
    LogExport exporter;
    exporter.setProperty("revealAfterExport", false);
    // One spy records both exports, hence at(0) for the first and at(1) for the second.
    QSignalSpy finished(&exporter, &LogExport::finished);
    const fs::path out = home / "button.txt";
    exporter.exportTo(QUrl::fromLocalFile(QString::fromStdString(out.string())), QString::fromStdString(logs.string()));
    // No event loop has run since the call, so the exporter must be busy as soon as exportTo
    // returns; the wait below then lets the result arrive.
    EXPECT_TRUE(exporter.busy());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(exporter.busy());
    EXPECT_NE(readAll(out).find(engineText), std::string::npos);

    // A file in a folder that does not exist: reported as failed.
    exporter.exportTo(QUrl::fromLocalFile(QString::fromStdString((home / "missing" / "x.txt").string())), {});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.at(1).at(0).toBool());

    EXPECT_TRUE(exporter.suggestedName().startsWith("Tolm Doze Zidivi logs "));
    EXPECT_TRUE(exporter.suggestedName().endsWith(".txt"));
}

} // namespace
} // namespace tolm
