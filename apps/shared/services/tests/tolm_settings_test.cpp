/*
 * Checks how TolmSettings stores typed values in a JSON file, how it reads values of the wrong
 * kind, and that programs sharing the file do not lose each other's changes. The fixture works
 * from two sides: the settings object is the code under test, while raw JSON is written and read
 * beside it, so the form on disk and the values returned are checked separately. The later tests
 * add other writers: a held lock, a thread, a helper program and forked children. Writers must
 * take the lock named after the settings file with ".lock" added before they read, change and
 * write it back.
 */
#include "services/tolm_settings.h"

#include "services/json_settings_format.h"
#include "file_mode.h"
#include "log_capture.h"
#include "run_program.h"
#include "scoped_environment.h"
#include "temp_dir.h"

#include <QLockFile>
#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// Copies the bytes unchanged. A missing or empty file gives an empty string, which makes
// nlohmann's parse throw in the callers.
std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts each test with an empty folder, so shared.conf does not exist until something is stored.
// The order of the members matters: the file path is built from the folder and the settings from
// the path.
class SharedSettings : public testing::Test {
protected:
    // Puts a raw JSON value under `key`, as another program might have.
    void store(const std::string &key, const nlohmann::json &value)
    {
        // The old object is read before the stream opens, because opening truncates the file.
        // Starting from it keeps the other keys. This takes no lock, so it suits tests without a
        // second writer.
        nlohmann::json object = nlohmann::json::object();
        if (fs::exists(file))
            object = nlohmann::json::parse(readText(file));
        object[key] = value;
        std::ofstream(file) << object.dump();
    }
    nlohmann::json onDisk() const { return nlohmann::json::parse(readText(file)); }

    test::TempDir folder{"tolm-settings"};
    fs::path file = folder / "shared.conf";
    TolmSettings settings{file};
};

TEST_F(SharedSettings, MissingValuesReadAsTheirDefaults)
{
    EXPECT_FALSE(settings.onlyOnPower());
    EXPECT_FALSE(settings.avoidExpensiveNetworks());
    EXPECT_EQ(settings.staleAfterDays(), 3);
    EXPECT_TRUE(settings.resumeBackups().empty());
    EXPECT_EQ(settings.notificationStateData(), std::nullopt);
}

TEST_F(SharedSettings, StaleAfterDaysKeepsOnlyTheChoices)
{
    struct Case {
        nlohmann::json stored;
        int expected;
    };
    // 4294967303 is 2^32 + 7 and would become the valid choice 7 if it were cut to 32 bits.
    // Likewise 7.0 and "7" would pass after a conversion, and true would pass as 1; a stored value
    // has to be an integer to count.
    const std::vector<Case> cases = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {7, 7}, {14, 14},
        {4, 3}, {-1, 3}, {15, 3}, {4294967303LL, 3}, {"7", 3}, {7.5, 3}, {7.0, 3}, {true, 3},
        {nlohmann::json::array({7}), 3}, {nullptr, 3},
    };
    for (const auto &c : cases) {
        store("staleAfterDays", c.stored);
        EXPECT_EQ(settings.staleAfterDays(), c.expected) << c.stored.dump();
    }
    // The setter does not filter, the getter does: 4 reaches the disk but reads back as the
    // default 3.
    settings.setStaleAfterDays(4);
    EXPECT_EQ(onDisk()["staleAfterDays"], 4) << "written unchecked";
    EXPECT_EQ(settings.staleAfterDays(), 3);
}

TEST_F(SharedSettings, ResumeBackupsKeepsTheNumbersInOrder)
{
    struct Case {
        nlohmann::json stored;
        std::vector<std::int64_t> expected;
    };
    // Elements that are not numbers are dropped and the rest keep their order and duplicates. A
    // fraction is cut, 2.9 to 2. The largest signed value must survive exactly, which a detour
    // through double would spoil, and 2^64 - 1 is dropped because it does not fit, not wrapped to
    // -1. A value that is no list gives an empty result.
    const std::vector<Case> cases = {
        {nlohmann::json::parse(R"([5, "x", 7])"), {5, 7}},
        {nlohmann::json::parse(R"([9, 9, 1])"), {9, 9, 1}},
        {nlohmann::json::parse(R"([9223372036854775807, -3, 2.9, true, null, [1], {"a":1}])"),
         {9223372036854775807LL, -3, 2}},
        {nlohmann::json::parse(R"([18446744073709551615])"), {}},
        {"5,7", {}},
        {7, {}},
    };
    for (const auto &c : cases) {
        store("resumeBackups", c.stored);
        EXPECT_EQ(settings.resumeBackups(), c.expected) << c.stored.dump();
    }
}

TEST_F(SharedSettings, EmptyResumeListRemovesTheKey)
{
    // Stores a list first, so that there is a key for the empty list to remove.
    settings.setResumeBackups({4, 4, 2});
    EXPECT_EQ(onDisk()["resumeBackups"], nlohmann::json::parse("[4,4,2]"));
    settings.setResumeBackups({});
    EXPECT_FALSE(onDisk().contains("resumeBackups"));
    EXPECT_TRUE(settings.resumeBackups().empty());
}

TEST_F(SharedSettings, ChangingTheResumeListInPlace)
{
    settings.setResumeBackups({3});
    // The callback edits the stored list by reference: [3] becomes [3,8]. Clearing it below has
    // the same effect as setting an empty list, so the key goes away.
    settings.changeResumeBackups([](std::vector<std::int64_t> &ids) { ids.push_back(8); });
    EXPECT_EQ(settings.resumeBackups(), (std::vector<std::int64_t>{3, 8}));
    settings.changeResumeBackups([](std::vector<std::int64_t> &ids) { ids.clear(); });
    EXPECT_FALSE(onDisk().contains("resumeBackups"));
}

TEST_F(SharedSettings, SwitchesAndNotificationState)
{
    settings.setOnlyOnPower(true);
    settings.setAvoidExpensiveNetworks(true);
    EXPECT_TRUE(settings.onlyOnPower());
    EXPECT_TRUE(settings.avoidExpensiveNetworks());
    EXPECT_EQ(onDisk()["onlyOnPower"], true);
    settings.setOnlyOnPower(false);
    EXPECT_FALSE(settings.onlyOnPower());
    EXPECT_TRUE(settings.avoidExpensiveNetworks());

    // The record is kept as opaque text. Its content is not parsed on the way in or out, so text
    // that is no JSON must come back unchanged as well.
    const std::string state = R"({"firstCopyDone":[1,2],"staleReminders":{"4":1}})";
    settings.setNotificationStateData(state);
    EXPECT_EQ(settings.notificationStateData(), state);
    settings.setNotificationStateData(std::string("not the record"));
    EXPECT_EQ(settings.notificationStateData(), "not the record") << "bad data stay until replaced";
    settings.setNotificationStateData(std::nullopt);
    EXPECT_EQ(settings.notificationStateData(), std::nullopt);
}

TEST_F(SharedSettings, OtherKeysKeepTheirKinds)
{
    // The callback receives the whole store as a map, and its changes are written after it
    // returns.
    ASSERT_TRUE(settings.update([](QVariantMap &store) {
        QVariantMap grants;
        // JSON has no kind for raw bytes, so this checks that the format keeps a QByteArray apart
        // from a QString, even inside a nested map.
        grants.insert(QStringLiteral("/home/u/Backups"), QByteArray("/home/u/Backups"));
        store.insert(QStringLiteral("folderGrants"), grants);
        store.insert(QStringLiteral("text"), QStringLiteral("7"));
        store.insert(QStringLiteral("fraction"), 0.5);
        store.insert(QStringLiteral("names"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }));
    const QVariantMap store = settings.values();
    const QVariant grants = store.value(QStringLiteral("folderGrants"));
    ASSERT_EQ(grants.typeId(), QMetaType::QVariantMap);
    const QVariant bookmark = grants.toMap().value(QStringLiteral("/home/u/Backups"));
    EXPECT_EQ(bookmark.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(bookmark.toByteArray(), QByteArray("/home/u/Backups"));
    EXPECT_EQ(store.value(QStringLiteral("text")).typeId(), QMetaType::QString);
    EXPECT_EQ(store.value(QStringLiteral("fraction")).typeId(), QMetaType::Double);
    // Checked through toList() because the list need not come back as the QStringList that went
    // in.
    EXPECT_EQ(store.value(QStringLiteral("names")).toList().size(), 2);
    // The same file through QSettings in the registered format.
    QSettings viaQt(QString::fromStdString(file.string()), JsonSettingsFormat::format());
    EXPECT_EQ(viaQt.value(QStringLiteral("folderGrants")).toMap().value(QStringLiteral("/home/u/Backups")).typeId(),
              QMetaType::QByteArray);
    EXPECT_EQ(viaQt.value(QStringLiteral("text")), QVariant(QStringLiteral("7")));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Again without the file type bits: the owner may read and write, and nobody else has access.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(SharedSettings, FileThatIsNotJsonReadsAsDefaults)
{
    // The INI text holds a valid choice, 7. Reading 3 shows that it is not picked up from a file
    // in another format.
    std::ofstream(file) << "[General]\nstaleAfterDays=7\n";
    EXPECT_EQ(settings.staleAfterDays(), 3);
    EXPECT_TRUE(settings.resumeBackups().empty());
}

TEST(SharedSettingsPaths, FilesInTheConfigFolder)
{
    test::TempDir home("tolm-home");
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path.string());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(TolmSettings::sharedFile(), home / ".config/tolm/shared.conf");
    EXPECT_EQ(TolmSettings::standardFile(), home / ".config/tolm/Tolm.conf");
    auto standard = TolmSettings::openStandard();
    standard->setValue(QStringLiteral("TolmLogLevel"), QStringLiteral("debug"));
    // QSettings may hold changes in memory; sync() writes them out before the file is read
    // directly.
    standard->sync();
    EXPECT_EQ(nlohmann::json::parse(readText(home / ".config/tolm/Tolm.conf"))["TolmLogLevel"], "debug");
}

TEST(SharedSettingsPaths, TheProgramsOwnSettingsAreReadableOnlyByItsUser)
{
    test::TempDir home("tolm-home");
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path.string());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    // A file created with the common mode 0666 would end up as 0644 under this umask, so 0600
    // below has to be the result of a deliberate step.
    const test::ScopedUmask usual(022);

    // A new file, written through QSettings under the usual umask.
    {
        auto standard = TolmSettings::openStandard();
        standard->setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
        standard->sync();
    }
    EXPECT_EQ(test::modeOf(TolmSettings::standardFile()), 0600u);
    EXPECT_EQ(nlohmann::json::parse(readText(TolmSettings::standardFile()))["appearance"], "dark");

    // One an older build left readable by everyone is narrowed, and stays so
    // when QSettings replaces it.
    const fs::path agent = TolmSettings::standardFile("TolmAgent");
    std::ofstream(agent) << R"({"TolmLogLevel":"info"})";
    // Sets the wide mode explicitly, so the starting point does not rest on the umask.
    ASSERT_EQ(::chmod(agent.c_str(), 0644), 0);
    {
        auto standard = TolmSettings::openStandard("TolmAgent");
        // Narrowing the mode must leave the contents intact, so the old value is read before it is
        // replaced.
        EXPECT_EQ(standard->value(QStringLiteral("TolmLogLevel")).toString(), QStringLiteral("info"));
        standard->setValue(QStringLiteral("TolmLogLevel"), QStringLiteral("debug"));
        standard->sync();
    }
    EXPECT_EQ(test::modeOf(agent), 0600u);
    EXPECT_EQ(nlohmann::json::parse(readText(agent))["TolmLogLevel"], "debug");

    // And the shared file.
    TolmSettings shared(TolmSettings::sharedFile());
    ASSERT_TRUE(shared.setOnlyOnPower(true));
    EXPECT_EQ(test::modeOf(TolmSettings::sharedFile()), 0600u);
}

// Another program holding the settings lock: a QLockFile of its own on the
// same file (a holder that is alive and not stale).
class HeldLock {
public:
    explicit HeldLock(const fs::path &file) : m_lock(QString::fromStdString(file.string()) + QStringLiteral(".lock"))
    {
        // Tries once without waiting. The constructor cannot report failure, so the result is kept
        // and the tests assert held() before they rely on the lock.
        m_held = m_lock.tryLock(0);
    }
    bool held() const { return m_held; }
    void release() { m_lock.unlock(); }

private:
    // Its destructor gives up a lock it holds, so destroying a HeldLock is enough to free the
    // file.
    QLockFile m_lock;
    bool m_held = false;
};

TEST_F(SharedSettings, NothingIsWrittenWhileAnotherProgramHoldsTheLock)
{
    // Written before the lock is taken, so the file has known contents to compare with at the end.
    ASSERT_TRUE(settings.setStaleAfterDays(7));
    // Small limits let the refused writes below return soon; the other holder keeps the lock until
    // the end of the test.
    TolmSettings impatient(file, {std::chrono::milliseconds(50), 2});
    HeldLock other(file);
    ASSERT_TRUE(other.held());
    test::LogCapture log;

    // The callback works on values read from the file, so it may run only under the lock. This
    // flag shows whether it ran at all.
    bool changed = false;
    EXPECT_FALSE(impatient.update([&](QVariantMap &) { changed = true; }));
    EXPECT_FALSE(changed) << "the change ran without the lock";
    EXPECT_FALSE(impatient.setStaleAfterDays(14));
    EXPECT_FALSE(impatient.setOnlyOnPower(true));
    EXPECT_EQ(onDisk(), nlohmann::json::parse(R"({"staleAfterDays":7})")) << "written without the lock";

    const std::vector<std::string> lines = log.lines("tolm.settings");
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string &line) {
        return line.find("lock busy, trying again") != std::string::npos;
    }));
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string &line) {
        return line.find("settings not written") != std::string::npos;
    }));
}

TEST_F(SharedSettings, AWriteThatFoundTheLockTakenTriesAgainAndGoesThroughOnceItIsFree)
{
    TolmSettings patient(file, {std::chrono::milliseconds(100), 1000});
    // Held by pointer, so that it can be destroyed in the middle of the test to free the lock.
    auto other = std::make_unique<HeldLock>(file);
    ASSERT_TRUE(other->held());
    // Has to exist before the thread starts, or the message that the loop below waits for could be
    // missed.
    test::LogCapture log;

    bool written = false;
    std::thread writer([&] { written = patient.update([](QVariantMap &store) { store.insert("resumeBackups", QVariantList{4, 2}); }); });
    // The writer says that it waits; only then is the lock given up.
    bool waited = false;
    // Gives the writer at least 3000 x 10 ms, or 30 seconds, to report that it waits, and stops as
    // soon as it does.
    for (int poll = 0; poll < 3000 && !waited; ++poll) {
        const std::vector<std::string> lines = log.lines("tolm.settings");
        waited = std::ranges::any_of(lines, [](const std::string &line) {
            return line.find("lock busy, trying again") != std::string::npos;
        });
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waited);
    EXPECT_FALSE(fs::exists(file)) << "written while the lock was taken";
    // The lock must be released before join(); otherwise this thread would wait for a writer that
    // is itself waiting for the lock held here.
    other.reset();
    writer.join();
    // The flag is a plain bool set by the other thread, so it may be read only after join().
    EXPECT_TRUE(written);
    EXPECT_EQ(settings.resumeBackups(), (std::vector<std::int64_t>{4, 2}));
}

// The other program: the helper built beside this test program.
test::ProgramRun peer(const std::vector<std::string> &arguments)
{
    // TOLM_SETTINGS_PEER has to be defined by the build as the path of the helper; it becomes the
    // first element, followed by the arguments.
    std::vector<std::string> argv{TOLM_SETTINGS_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run_program(argv);
}

TEST_F(SharedSettings, AnotherProcessReadsWhatThisOneWrote)
{
    settings.setStaleAfterDays(7);
    settings.setResumeBackups({5, 7});
    settings.setAvoidExpensiveNetworks(true);
    settings.setNotificationStateData(R"({"failures":{}})");
    // The helper prints the values as one JSON object. onlyOnPower was not set here and appears
    // with its default, false, and the notification state arrives as a string, not as a nested
    // object.
    const auto run = peer({"read", file.string()});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"({
        "staleAfterDays": 7, "resumeBackups": [5, 7], "onlyOnPower": false,
        "avoidExpensiveNetworks": true, "notificationState": "{\"failures\":{}}"})"));
}

TEST_F(SharedSettings, ThisProcessReadsWhatAnotherOneWrote)
{
    // Read once before, so that a cached copy would show.
    EXPECT_EQ(settings.staleAfterDays(), 3);
    // The values come from the helper itself, so the expectations below have to change together
    // with it.
    ASSERT_EQ(peer({"write", file.string()}).status, 0);
    EXPECT_EQ(settings.staleAfterDays(), 7);
    EXPECT_EQ(settings.resumeBackups(), (std::vector<std::int64_t>{5, 7}));
    EXPECT_TRUE(settings.onlyOnPower());
    EXPECT_EQ(settings.notificationStateData(), R"({"failures":{"5":2}})");
    // On disk as JSON numbers and a list, not as text.
    const auto json = onDisk();
    EXPECT_TRUE(json["staleAfterDays"].is_number_integer()) << json.dump();
    EXPECT_EQ(json["resumeBackups"], nlohmann::json::parse("[5,7]"));
}

TEST_F(SharedSettings, ConcurrentChangesInPlaceAreNotLost)
{
    // Two programs and this one append to the list at once; each change reads
    // the list, adds one id and writes it back.
    constexpr int perWriter = 150;
    // Each child runs the helper to its end and passes on its status. It leaves through _exit, so
    // the fixture's destructors do not run in the child while the others still use the folder.
    const pid_t first = ::fork();
    if (first == 0)
        ::_exit(peer({"append", file.string(), "1000", std::to_string(perWriter)}).status);
    const pid_t second = ::fork();
    if (second == 0)
        ::_exit(peer({"append", file.string(), "2000", std::to_string(perWriter)}).status);
    // The ids run from 1000, 2000 and 3000 upwards, 150 each, for example 3000 to 3149. The ranges
    // do not overlap as long as perWriter is at most 1000, so a lost or refused change shows as a
    // missing id.
    for (std::int64_t id = 3000; id < 3000 + perWriter; ++id)
        settings.changeResumeBackups([id](std::vector<std::int64_t> &ids) { ids.push_back(id); });
    // Both children must be finished before the list is read, or ids still to be written would
    // look lost.
    for (const pid_t child : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto ids = settings.resumeBackups();
    ASSERT_EQ(ids.size(), 3u * perWriter);
    // The order on disk depends on how the writers took turns, so both lists are compared in
    // ascending order.
    std::sort(ids.begin(), ids.end());
    std::vector<std::int64_t> expected;
    for (const std::int64_t base : {1000, 2000, 3000})
        for (std::int64_t id = base; id < base + perWriter; ++id)
            expected.push_back(id);
    EXPECT_EQ(ids, expected);
}

} // namespace
} // namespace tolm
