/*
 * Checks how the log level is chosen, where the log folder lies, how log files are listed and
 * ordered, and how they are exported into one text file. Most tests build a log folder inside a
 * temporary directory, run the listing or export on it and compare the whole result with an
 * expected text. A fixed export time makes the header the same in each of them. The export tests
 * also cover what must not happen: following links, reading another folder, or leaving a partial
 * or temporary file behind.
 */
#include "services/tolm_logs.h"

#include "services/json_settings_format.h"
#include "services/tolm_paths.h"
#include "scoped_environment.h"
#include "temp_dir.h"

#include <QProcessEnvironment>
#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The time is the one from exportTime() without its milliseconds. The text ends in a line break,
// so the sections or the no-files line can be appended directly.
const std::string header = "Tolm Doze Zidivi logs, exported 2026-12-15T16:10:24Z. "
                           "Ids, counts and codes only: no message content.\n";

// The 700 milliseconds are there on purpose: the header must show 16:10:24, neither rounded up to
// 25 nor with a fraction.
system_clock::time_point exportTime()
{
    return sys_days{year{2026} / 12 / 15} + hours{16} + minutes{10} + seconds{24} + milliseconds{700};
}

// Reads in binary mode, so comparisons see the exact bytes.
std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps the order it is given, so the listing tests check the sorting as well as the choice of
// files.
std::vector<std::string> names(const std::vector<fs::path> &paths)
{
    std::vector<std::string> result;
    for (const auto &path : paths)
        result.push_back(path.filename().string());
    return result;
}

TEST(TolmLogs, LevelFromEnvironmentOrSettings)
{
    struct Case {
        std::optional<std::string> environment, stored, expected;
    };
    // A set environment value decides alone, even a bad one; the stored value counts only when the
    // variable is unset. Spaces and tabs round the level are trimmed and capitals lowered, so
    // "\tWARN\t" gives "warn" despite the stored "info".
    const std::vector<Case> cases = {
        {" Debug ", std::nullopt, "debug"},
        {"\tWARN\t", "info", "warn"},
        {"verbose", "info", std::nullopt},  // a bad environment value does not fall back
        {"", "info", std::nullopt},
        {"debug\n", std::nullopt, std::nullopt},  // line breaks are not trimmed
        {std::nullopt, "TRACE", "trace"},
        {std::nullopt, "off", "off"},
        {std::nullopt, "loud", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TolmLogs::level(c.stored, c.environment), c.expected)
            << c.environment.value_or("(unset)") << " / " << c.stored.value_or("(unset)");
}

TEST(TolmLogs, LevelReadsTheProgramsSettingsAndEnvironment)
{
    test::TempDir folder("tolm-logs");
    QSettings settings(QString::fromStdString((folder / "Tolm.conf").string()), JsonSettingsFormat::format());
    // Starts out empty and is not the environment of this process, so a level set on the
    // developer's machine cannot change the result.
    QProcessEnvironment environment;
    settings.setValue(QStringLiteral("TolmLogLevel"), QStringLiteral("TRACE"));
    EXPECT_EQ(TolmLogs::level(settings, environment), "trace");
    environment.insert(QStringLiteral("TOLM_LOG_LEVEL"), QStringLiteral("verbose"));
    EXPECT_EQ(TolmLogs::level(settings, environment), std::nullopt);
    // Both sources now hold a valid level, and the environment's has to win.
    environment.insert(QStringLiteral("TOLM_LOG_LEVEL"), QStringLiteral(" Error"));
    EXPECT_EQ(TolmLogs::level(settings, environment), "error");
    environment.remove(QStringLiteral("TOLM_LOG_LEVEL"));
    // With the variable gone the stored value counts again, but a number is no level name.
    settings.setValue(QStringLiteral("TolmLogLevel"), 3);
    EXPECT_EQ(TolmLogs::level(settings, environment), std::nullopt) << "only text is a level";
}

TEST(TolmLogs, FolderIsTheContainersForTheSharedDirectory)
{
    test::TempDir home("tolm-home");
    // Points the home folder at the temporary one and clears the data folder override, so that the
    // default location under the home is used. The old values return when the test ends, even
    // after a failure.
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path.string());
    environment.set("XDG_DATA_HOME", std::nullopt);
    // For the shared directory the logs lie beside "data"; for a private one they lie inside it.
    EXPECT_EQ(TolmLogs::directory(home / ".local/share/tolm/data", true), home / ".local/share/tolm/Logs");
    EXPECT_EQ(TolmLogs::directory("/private/data", false), fs::path("/private/data/Logs"));
    EXPECT_FALSE(fs::exists(home / ".local/share/tolm/Logs")) << "not created";
}

TEST(TolmLogs, SortKeys)
{
    struct Case {
        const char *name, *key;
    };
    // A rotation number becomes a space, a zero and the number; a file without one gets a space
    // and a 9. As "0" sorts before "9", a day's rotated files come before its current one: "01"
    // before "9". "x1" is not a number, so it stays part of the name, while an empty number still
    // counts as a rotation.
    const std::vector<Case> cases = {
        {"tolm-agent-2026-12-14.1.log", "tolm-agent-2026-12-14 01"},
        {"tolm-agent-2026-12-14.log", "tolm-agent-2026-12-14 9"},
        {"tolm-app-2026-12-15.12.log", "tolm-app-2026-12-15 012"},
        {"tolm-app-2026-12-15.x1.log", "tolm-app-2026-12-15.x1 9"},
        {"tolm-app..log", "tolm-app 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TolmLogs::sortKey(c.name), c.key) << c.name;
}

class LogFolder : public testing::Test {
protected:
    // Declared first, because the two paths below are built from it. Its removal at the end also
    // clears whatever a test left behind.
    test::TempDir root{"tolm-logs"};
    fs::path logs = root / "Logs";
    fs::path destination = root / "export.txt";
    void SetUp() override { fs::create_directory(logs); }
};

TEST_F(LogFolder, ListsTheEnginesFilesRotatedFirst)
{
    // Three of these must be left out: the name without the prefix, the compressed file whose name
    // does not end in ".log", and the one with a capital T.
    for (const char *name : {"tolm-app-2026-12-15.log", "tolm-app-2026-12-15.2.log", "notes.txt",
                             "tolm-agent-2026-12-15.log", "tolm-app.log.gz", "Tolm-app-2026-12-15.log"})
        writeText(logs / name, "x");
    EXPECT_EQ(names(TolmLogs::files(logs)),
              (std::vector<std::string>{"tolm-agent-2026-12-15.log", "tolm-app-2026-12-15.2.log", "tolm-app-2026-12-15.log"}));
    // The entries are full paths, not bare names.
    EXPECT_EQ(TolmLogs::files(logs).front(), logs / "tolm-agent-2026-12-15.log");
}

TEST_F(LogFolder, ListingSkipsLinksAndWhatIsNotAFile)
{
    // The link has a perfectly good log name but leads out of the folder. Listing it would let the
    // export copy a file that is no log.
    writeText(root / "secret.txt", "not a log");
    writeText(logs / "tolm-app-2026-12-15.log", "real\n");
    fs::create_symlink(root / "secret.txt", logs / "tolm-app-2026-12-14.log");
    fs::create_directory(logs / "tolm-dir.log");
    // A named pipe with a log name: opening one for reading waits until somebody writes to it.
    ASSERT_EQ(::mkfifo((logs / "tolm-fifo.log").c_str(), 0600), 0);
    EXPECT_EQ(names(TolmLogs::files(logs)), (std::vector<std::string>{"tolm-app-2026-12-15.log"}));
}

TEST_F(LogFolder, ExportCopiesEveryFileByteForByte)
{
    // The explicit length keeps the zero byte, at which a plain literal would end. The other two
    // bytes are not valid UTF-8, so any text conversion on the way would change them.
    const std::string binary("line one\n\xff\xfe\x00 tail", 16);
    writeText(logs / "tolm-app-2026-12-15.log", binary);
    writeText(logs / "tolm-agent-2026-12-15.1.log", "old\n");
    writeText(logs / "tolm-agent-2026-12-15.log", "new\n");

    const auto written = TolmLogs::exportLogs(logs, destination, exportTime());
    ASSERT_TRUE(written.has_value()) << written.error().message();
    // The value on success is the number of files copied.
    EXPECT_EQ(*written, 3);
    // The rotated agent file comes before the current one, and the agent's before the app's. Each
    // section starts with an empty line and the file name, and nothing is added after the last
    // file, which has no final line break.
    EXPECT_EQ(readText(destination), header + "\n===== tolm-agent-2026-12-15.1.log =====\nold\n" +
                                         "\n===== tolm-agent-2026-12-15.log =====\nnew\n" +
                                         "\n===== tolm-app-2026-12-15.log =====\n" + binary);
}

TEST_F(LogFolder, ExportOfLargeFilesIsComplete)
{
    // The odd 17 bytes keep the size from being a multiple of a usual buffer size, so a short last
    // read is covered as well.
    std::string big(3 * 1024 * 1024 + 17, 'a');
    // Marks the start of each 4096-byte block with a digit that runs from 0 to 9 and repeats:
    // block 0 gets "0", block 13 gets "3". A lost or swapped block then changes the text, which a
    // file of one letter would hide.
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('0' + (i / 4096) % 10);
    writeText(logs / "tolm-agent-2026-12-15.log", big);
    ASSERT_EQ(TolmLogs::exportLogs(logs, destination, exportTime()), 1);
    EXPECT_EQ(readText(destination), header + "\n===== tolm-agent-2026-12-15.log =====\n" + big);
}

TEST_F(LogFolder, EmptyFolderGivesTheNoFilesLine)
{
    // No logs is a success with a count of 0, and the file is written all the same.
    ASSERT_EQ(TolmLogs::exportLogs(logs, destination, exportTime()), 0);
    EXPECT_EQ(readText(destination), header + "(no log files yet)\n");
}

TEST_F(LogFolder, MissingFolderReadsNoOtherFolder)
{
    // A log file in the working folder must not be taken for the missing
    // folder's content.
    writeText(root / "tolm-app-2026-12-15.log", "from the working folder\n");
    // The working folder belongs to the whole process. It is put back before the first ASSERT,
    // since a failed one leaves the test at once and later tests would run in a deleted folder.
    const fs::path oldWorking = fs::current_path();
    fs::current_path(root.path);
    const auto missing = TolmLogs::exportLogs(root / "NoLogs", destination, exportTime());
    // An empty path must not be taken for the working folder, where the planted log file lies.
    const auto empty = TolmLogs::exportLogs("", root / "export2.txt", exportTime());
    fs::current_path(oldWorking);
    ASSERT_EQ(missing, 0);
    ASSERT_EQ(empty, 0);
    EXPECT_EQ(readText(destination), header + "(no log files yet)\n");
    EXPECT_EQ(readText(root / "export2.txt"), header + "(no log files yet)\n");
    EXPECT_TRUE(TolmLogs::files("").empty());
}

TEST_F(LogFolder, LinkedLogFolderIsNotFollowed)
{
    const fs::path other = root / "other";
    fs::create_directory(other);
    writeText(other / "tolm-app-2026-12-15.log", "elsewhere\n");
    fs::create_directory_symlink(other, root / "LinkedLogs");
    // The link is the log folder itself this time. It counts as a folder without logs, not as an
    // error.
    ASSERT_EQ(TolmLogs::exportLogs(root / "LinkedLogs", destination, exportTime()), 0);
    EXPECT_EQ(readText(destination), header + "(no log files yet)\n");
}

TEST_F(LogFolder, ExportSkipsLinksAndWhatIsNotAFile)
{
    writeText(root / "secret.txt", "private\n");
    fs::create_symlink(root / "secret.txt", logs / "tolm-app-2026-12-14.log");
    // An export that opened this pipe would hang, as nobody writes to it.
    ASSERT_EQ(::mkfifo((logs / "tolm-app-2026-12-13.log").c_str(), 0600), 0);
    writeText(logs / "tolm-app-2026-12-15.log", "real\n");
    // Only the regular file is copied and counted; the link and the pipe are passed over without
    // an error.
    ASSERT_EQ(TolmLogs::exportLogs(logs, destination, exportTime()), 1);
    EXPECT_EQ(readText(destination), header + "\n===== tolm-app-2026-12-15.log =====\nreal\n");
}

TEST_F(LogFolder, ExportReplacesAnExistingFileWithAPrivateOne)
{
    // Longer than the new export, so that overwriting without cutting off the rest would leave a
    // visible tail.
    writeText(destination, "an older export that was much longer than the new one\n");
    ::chmod(destination.c_str(), 0644);
    writeText(logs / "tolm-app-2026-12-15.log", "x\n");
    // With the mask cleared, a file gets exactly the permissions asked for when it is created. The
    // 0600 below must therefore come from the export and not from the mask. The old mask returns
    // before the ASSERT, because it holds for the whole process.
    const mode_t oldMask = ::umask(0);
    const auto written = TolmLogs::exportLogs(logs, destination, exportTime());
    ::umask(oldMask);
    ASSERT_EQ(written, 1);
    EXPECT_EQ(readText(destination), header + "\n===== tolm-app-2026-12-15.log =====\nx\n");
    struct stat status {};
    // Looks at the entry itself and would not follow a link in its place.
    ASSERT_EQ(::lstat(destination.c_str(), &status), 0);
    // All permission bits are compared, the special ones included. The earlier file had 0644, so
    // its mode must not carry over.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Nothing is left beside it.
    std::vector<std::string> left;
    // The new text has to reach its place without a temporary file remaining in the destination's
    // folder.
    for (const auto &entry : fs::directory_iterator(root.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Logs", "export.txt"}));
}

TEST_F(LogFolder, ExportReplacesALinkAtTheDestinationNotItsTarget)
{
    writeText(root / "target.txt", "keep me\n");
    // Writing through this link would overwrite its target. The export has to put a new file in
    // place of the link instead.
    fs::create_symlink(root / "target.txt", destination);
    ASSERT_EQ(TolmLogs::exportLogs(logs, destination, exportTime()), 0);
    EXPECT_EQ(readText(root / "target.txt"), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(destination));
}

TEST_F(LogFolder, FailedExportLeavesTheDestinationAsItWas)
{
    // The parent folder does not exist and is not created for the caller; the system's error code
    // comes back.
    const fs::path unwritable = root / "missing-folder" / "export.txt";
    const auto result = TolmLogs::exportLogs(logs, unwritable, exportTime());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error, ENOENT);

    // A destination that is a folder cannot be replaced; the temporary file
    // goes away again.
    fs::create_directory(root / "taken");
    // The folder has content, so it can neither be replaced nor quietly removed.
    writeText(root / "taken" / "inside", "x");
    const auto taken = TolmLogs::exportLogs(logs, root / "taken", exportTime());
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().what, "cannot be replaced");
    // Counts the entries instead of naming them. It also shows that the first failure created
    // neither the missing folder nor a file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(root.path))
        ++entries;
    EXPECT_EQ(entries, 2u) << "Logs and taken only";
}

TEST(TolmLogs, TimesAreUtcWhateverTheZone)
{
    test::ScopedEnvironment environment;
    // New York is five hours behind UTC in December, so a local time would show as 11:10 instead
    // of 16:10. The tzset call makes the C library take up the new zone.
    environment.set("TZ", "America/New_York");
    ::tzset();
    EXPECT_EQ(TolmLogs::exportName(exportTime()), "Tolm Doze Zidivi logs 2026-12-15 1610.txt");
    // The folder "none" is never created, so the file holds just the header and the no-files line,
    // and the header's time is checked in this zone too.
    test::TempDir root("tolm-logs");
    ASSERT_EQ(TolmLogs::exportLogs(root / "none", root / "out.txt", exportTime()), 0);
    EXPECT_EQ(readText(root / "out.txt"), header + "(no log files yet)\n");
    // Month, day, hour and minute are padded to two digits: 3:04 on 2 January becomes "01-02
    // 0304", which keeps the names sorting by time.
    EXPECT_EQ(TolmLogs::exportName(sys_days{year{2027} / 1 / 2} + hours{3} + minutes{4}),
              "Tolm Doze Zidivi logs 2027-01-02 0304.txt");
}

} // namespace
} // namespace tolm
