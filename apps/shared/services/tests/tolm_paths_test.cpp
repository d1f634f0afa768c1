/*
 * Checks where TolmPaths places the program's files and how it keeps those folders private. The
 * tests that touch the disk run in a fixture that points HOME at a temporary folder and unsets the
 * XDG variables, so the paths resolve below it. A refusal test first puts an obstacle in the way
 * (a link, a file, a foreign or too open folder), then checks the error and, for most obstacles,
 * that nothing was altered. Environment, umask and user id belong to the whole process, so they
 * are changed through scoped objects or in a forked child.
 */
#include "services/tolm_paths.h"

#include "services/app_info.h"
#include "file_mode.h"
#include "scoped_environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;

using test::modeOf;
using test::ScopedUmask;

TEST(TolmPaths, AppGroupValidation)
{
    struct Case {
        std::optional<std::string> value;
        bool accepted;
    };
    // The two non-ASCII rows cover both ways of counting. The first prefix has ten bytes and would
    // pass a check of the byte length alone; the second has ten characters and would pass a check
    // of the character count alone. Both must fail because of the letter itself.
    const std::vector<Case> cases = {
        {"AB12CD34EF.com.dunmarrow.tolm", true},
        {"0123456789.com.dunmarrow.tolm", true},
        {"ABCDEFGHIJ.com.dunmarrow.tolm.community", true},
        {"aB12CD34EF.com.dunmarrow.tolm", false},       // a lower-case letter
        {"AB12CD34E.com.dunmarrow.tolm", false},        // nine characters
        {"AB12CD34EFG.com.dunmarrow.tolm", false},      // eleven
        {"AB12CD34\xc3\x89.com.dunmarrow.tolm", false}, // a non-ASCII capital (nine characters, ten bytes)
        {"AB12CD34E\xc3\x89.com.dunmarrow.tolm", false},// a non-ASCII capital as the tenth
        {"AB12CD34-F.com.dunmarrow.tolm", false},       // punctuation
        {"AB12CD34EF.com.dunmarrow.tolm.pro", false},   // another suffix
        {"AB12CD34EF.com.dunmarrow.tolm.", false},
        {"AB12CD34EF.com.dunmarrow.tolm.communityx", false},
        {"AB12CD34EF.com.dunmarrow.tolmcommunity", false},
        {"AB12CD34EF.com.dunmarrow", false},            // shortened
        {"AB12CD34EF.COM.dunmarrow.tolm", false},       // case-sensitive
        {"AB12CD34EF", false},                          // no dot
        {"", false},
        {std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto result = TolmPaths::groupIdentifier(c.value);
        // Accepted rows hold a value, so it can be dereferenced for the message. The refused rows
        // include an absent one and need value_or.
        if (c.accepted)
            EXPECT_EQ(result, c.value) << *c.value;
        else
            EXPECT_EQ(result, std::nullopt) << c.value.value_or("(absent)");
    }
}

TEST(TolmPaths, AppGroupMustBeTextInTheAppInfo)
{
    EXPECT_EQ(TolmPaths::appGroup(AppInfo::fromJson(R"({"TolmAppGroup":"AB12CD34EF.com.dunmarrow.tolm"})")),
              "AB12CD34EF.com.dunmarrow.tolm");
    // A value of another JSON kind counts as absent; it is not turned into text first.
    EXPECT_EQ(TolmPaths::appGroup(AppInfo::fromJson(R"({"TolmAppGroup":1234567890})")), std::nullopt);
    EXPECT_EQ(TolmPaths::appGroup(AppInfo::fromJson(R"({"TolmAppGroup":{"AB12CD34EF":"com.dunmarrow.tolm"}})")), std::nullopt);
    EXPECT_EQ(TolmPaths::appGroup(AppInfo::fromJson(R"({})")), std::nullopt);
    // This build's own group is a valid one.
    EXPECT_TRUE(TolmPaths::appGroup().has_value());
}

TEST(TolmPaths, KeychainGroupOnlyForTheSharedDirectory)
{
    // Compared with appGroup() and not with a literal, so the test also holds for a build with a
    // different group.
    EXPECT_EQ(TolmPaths::keychainGroup(true), TolmPaths::appGroup());
    EXPECT_EQ(TolmPaths::keychainGroup(false), std::nullopt);
}

TEST(TolmPaths, IndexPathIsOnlyAppended)
{
    // The folder is not created here: the result must come from joining path components, without
    // looking at the disk.
    EXPECT_EQ(TolmPaths::indexURL("/nowhere/data"), fs::path("/nowhere/data/store/index.sqlite"));
}

// Gives each test a fresh home folder and an environment without XDG overrides, so that the
// settings of the session running the tests cannot leak in. The environment is declared after the
// folder and is therefore destroyed first, while the folder still exists.
class PathsUnderHome : public testing::Test {
protected:
    void SetUp() override
    {
        environment.set("HOME", home.path.string());
        environment.set("XDG_DATA_HOME", std::nullopt);
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
    }
    test::TempDir home{"tolm-home"};
    test::ScopedEnvironment environment;
};

TEST_F(PathsUnderHome, LocationsFollowTheXdgVariables)
{
    const fs::path container = home / ".local/share/tolm";
    EXPECT_EQ(TolmPaths::groupContainer(), container);
    EXPECT_EQ(TolmPaths::agentLockPath(), container / "agent.lock");
    EXPECT_EQ(TolmPaths::socketPath(), container / "agent.sock") << "no runtime folder: the container";
    EXPECT_EQ(TolmPaths::settingsDirectory(), home / ".config/tolm");

    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_CONFIG_HOME", (home / "conf").string());
    environment.set("XDG_RUNTIME_DIR", (home / "run").string());
    EXPECT_EQ(TolmPaths::groupContainer(), home / "data/tolm");
    EXPECT_EQ(TolmPaths::socketPath(), home / "run/tolm/agent.sock");
    EXPECT_EQ(TolmPaths::settingsDirectory(), home / "conf/tolm");
    // Nothing else in this test creates conf, so settingsDirectory() itself must have made the
    // folder along with its missing parent.
    EXPECT_TRUE(fs::is_directory(home / "conf/tolm"));

    // Relative values are not XDG locations.
    environment.set("XDG_DATA_HOME", "relative/data");
    environment.set("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(TolmPaths::groupContainer(), container);
    EXPECT_EQ(TolmPaths::socketPath(), container / "agent.sock");
}

TEST_F(PathsUnderHome, DataDirectoryIsPrivateWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777)}) {
        // Each round has to create the directories anew; otherwise the later masks would only meet
        // what the first round left behind.
        fs::remove_all(home / ".local");
        // mkdir removes the umask bits from the mode it is given: 0700 stays 0700 under 022 but
        // becomes 0 under 0777. The right mode in the last round therefore has to be set
        // explicitly after creation.
        ScopedUmask umask(mask);
        const auto data = TolmPaths::dataDirectory();
        ASSERT_TRUE(data.has_value()) << data.error().message();
        EXPECT_EQ(*data, (TolmPaths::DataDirectory{home / ".local/share/tolm/data", true}));
        // The failure text shows the mask in decimal, so 0777 appears as 511.
        EXPECT_EQ(modeOf(home / ".local/share/tolm"), 0700u) << "umask " << mask;
        EXPECT_EQ(modeOf(home / ".local/share/tolm/data"), 0700u) << "umask " << mask;
        EXPECT_EQ(modeOf(home / ".local"), 0700u) << "missing parents are made private too";
    }
}

TEST_F(PathsUnderHome, OrdinaryUserUnderAUmaskWithoutOwnerBits)
{
    // As root every directory opens whatever its mode; an ordinary user's
    // directory made under umask 0777 has mode 0 and lets not even its owner in.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    const uid_t user = 65534;
    // The child creates .local directly in the home folder and could not do so if root still owned
    // it.
    ASSERT_EQ(::chown(home.path.c_str(), user, user), 0);
    // Giving up root cannot be undone, so it happens in a child. The child leaves through _exit,
    // which skips the destructors and exit handlers that belong to the parent's test run.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(10);
        ::umask(0777);
        const auto data = TolmPaths::dataDirectory();
        if (!data)
            ::_exit(11);
        struct stat status {};
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so a stray one
        // of those fails the comparison too.
        if (::stat(data->path.c_str(), &status) != 0 || (status.st_mode & 07777) != 0700 || status.st_uid != user)
            ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user change, 11: refused, 12: wrong mode or owner";
    EXPECT_EQ(modeOf(home / ".local/share/tolm"), 0700u);
}

TEST_F(PathsUnderHome, ExistingDirectoriesAreTightened)
{
    const fs::path container = home / ".local/share/tolm";
    fs::create_directories(container / "data");
    // Set explicitly because the modes from create_directories depend on the umask of the test
    // run.
    fs::permissions(container, fs::perms(0755));
    fs::permissions(container / "data", fs::perms(0777));
    ASSERT_TRUE(TolmPaths::dataDirectory().has_value());
    EXPECT_EQ(modeOf(container), 0700u);
    EXPECT_EQ(modeOf(container / "data"), 0700u);
}

TEST_F(PathsUnderHome, SymbolicLinkContainerIsRefusedAndNothingWritten)
{
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directory(elsewhere);
    // chmod follows links, so tightening the container by its path would turn this 0755 into 0700.
    // The check at the end would show that.
    fs::permissions(elsewhere, fs::perms(0755));
    fs::create_directories(home / ".local/share");
    fs::create_directory_symlink(elsewhere, home / ".local/share/tolm");

    const auto data = TolmPaths::dataDirectory();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().path, home / ".local/share/tolm");
    EXPECT_EQ(data.error().what, "is a symbolic link");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(modeOf(elsewhere), 0755u);
}

TEST_F(PathsUnderHome, SymbolicLinkDataDirectoryIsRefused)
{
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    // Here the container is a real directory and the link sits one level below, so the data folder
    // needs a check of its own.
    fs::create_directories(home / ".local/share/tolm");
    fs::create_directory_symlink(elsewhere, home / ".local/share/tolm/data");

    const auto data = TolmPaths::dataDirectory();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().what, "is a symbolic link");
    EXPECT_EQ(modeOf(elsewhere), 0755u);
}

TEST_F(PathsUnderHome, FileInPlaceOfTheContainerIsRefused)
{
    fs::create_directories(home / ".local/share");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the call below.
    std::ofstream(home / ".local/share/tolm") << "x";
    const auto data = TolmPaths::dataDirectory();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().what, "is not a directory");
    EXPECT_NE(data.error().message().find(".local/share/tolm: is not a directory"), std::string::npos)
        << data.error().message();
}

TEST_F(PathsUnderHome, DirectoryOfAnotherUserIsRefusedAndLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    const fs::path container = home / ".local/share/tolm";
    fs::create_directories(container);
    fs::permissions(container, fs::perms(0755));
    // Root could open and chmod this directory without an error, so the refusal has to come from
    // comparing the owner, not from a failed system call.
    ASSERT_EQ(::chown(container.c_str(), 65534, 65534), 0);

    const auto data = TolmPaths::dataDirectory();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().what, "belongs to another user (uid 65534)");
    EXPECT_EQ(modeOf(container), 0755u);
    EXPECT_FALSE(fs::exists(container / "data"));
}

TEST_F(PathsUnderHome, SocketFolderIsPrivateInTheRuntimeFolder)
{
    const fs::path runtime = home / "run";
    fs::create_directory(runtime);
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    ScopedUmask umask(022);
    const auto folder = TolmPaths::prepareSocketDirectory();
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    EXPECT_EQ(*folder, runtime / "tolm");
    EXPECT_EQ(modeOf(runtime / "tolm"), 0700u);
    // What the preparing side creates must satisfy the check that the client side makes.
    EXPECT_TRUE(TolmPaths::checkPrivateDirectory(*folder).has_value());
}

TEST_F(PathsUnderHome, ClientCheckOfTheSocketFolderChangesNothing)
{
    const fs::path folder = home / "sockets";
    EXPECT_FALSE(TolmPaths::checkPrivateDirectory(folder).has_value()) << "missing";
    EXPECT_FALSE(fs::exists(folder));

    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    const auto wide = TolmPaths::checkPrivateDirectory(folder);
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().what, "has mode 755, not 700");
    EXPECT_EQ(modeOf(folder), 0755u);

    fs::permissions(folder, fs::perms(0700));
    // The link leads to a folder that passes the check, so the link alone is the reason for the
    // refusal below.
    fs::create_directory_symlink(folder, home / "link");
    EXPECT_TRUE(TolmPaths::checkPrivateDirectory(folder).has_value());
    EXPECT_FALSE(TolmPaths::checkPrivateDirectory(home / "link").has_value());
}

TEST_F(PathsUnderHome, HomeFromThePasswordDatabaseWhenUnset)
{
    environment.set("HOME", std::nullopt);
    EXPECT_FALSE(TolmPaths::homeDirectory().empty());
    EXPECT_TRUE(TolmPaths::homeDirectory().is_absolute());
    // A relative HOME must not be returned as it stands, since the result would then depend on the
    // working directory.
    environment.set("HOME", "relative");
    EXPECT_TRUE(TolmPaths::homeDirectory().is_absolute());
}

} // namespace
} // namespace tolm
