// The temporary message copies: where they go, exclusive private files, the
// age rules of the three purges, and the purge that never follows a link
// (a link planted in place of the folder or inside it leaves everything
// outside untouched).
#include "index/temp_copies.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Exercises the writing and purging of temporary copies on real files in a scratch folder that
// each test makes for itself. The small helpers plant files, set their ages and read back contents
// and modes; the tests then call TempCopies and check both its return value and what is left on
// disk. Ages are measured against a `now` passed in by the test, so the age limits are reached
// without waiting. The tests that need a second user fork a child that gives up root, and are
// skipped unless run as root.
void write(const fs::path &path, const std::string &text = "x")
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that is missing or cannot be opened gives an empty string, so comparing with non-empty
// text also proves that the file is still there.
std::string contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the modification time of `path` itself (not a link's target).
void touch(const fs::path &path, system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    // The cast cuts towards zero, so for times from 1970 on the remainder is between 0 and one
    // second, as tv_nsec requires. A time ending in 250ms gives 250000000 there.
    const auto secs = duration_cast<seconds>(since);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = duration_cast<nanoseconds>(since - secs).count();
    // A failed ASSERT returns from this helper alone, not from the calling test, and it compiles
    // here because the function returns void.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Uses lstat, so a link reports its own mode. The mask drops the file type but keeps the set-id
// and sticky bits, so a stray one would also fail a comparison with 0600.
mode_t modeOf(const fs::path &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Changes one environment variable for the length of a scope and puts the old state back,
// including "not set". Objects in nested scopes unwind in reverse order, so each restores what it
// found. The name is kept as a pointer and must outlive the object; string literals do.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const char *value) : m_name(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const char *old = std::getenv(name))
            m_old = old;
        // A null value removes the variable, which is a different case from setting it to an empty
        // string.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

TEST(TempCopies, ThePrivateFolder)
{
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(TempCopies::openInMailDirectory(), fs::path("/run/user/1000/tolm/open-in-mail"));
    }
    // Stays unset to the end of the test, so the cases below reach the fallbacks behind the
    // runtime folder.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    {
        ScopedEnvironment cache("XDG_CACHE_HOME", "/home/ann/.cache-elsewhere");
        EXPECT_EQ(TempCopies::openInMailDirectory(), fs::path("/home/ann/.cache-elsewhere/tolm/open-in-mail"));
    }
    // A relative cache path counts as not set, so the result comes from HOME with .cache added.
    ScopedEnvironment cache("XDG_CACHE_HOME", "relative/is/ignored");
    ScopedEnvironment home("HOME", "/home/ann");
    EXPECT_EQ(TempCopies::openInMailDirectory(), fs::path("/home/ann/.cache/tolm/open-in-mail"));
}

TEST(TempCopies, CopiesAreNewPrivateFiles)
{
    test::TempDir root("tolm-copies");
    const fs::path folder = root / "tolm" / "open-in-mail";
    ::umask(022);
    // Under the umask 022 set above, a plain create would leave a 0644 file and 0755 folders. The
    // mode checks below therefore show that the stricter modes do not depend on the caller's
    // umask.
    auto written = TempCopies::writeCopy(folder, "Lunch plans.eml", "Subject: Lunch\r\n\r\nTacos?\r\n");
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(*written, folder / "Lunch plans.eml");
    EXPECT_EQ(contents(*written), "Subject: Lunch\r\n\r\nTacos?\r\n");
    EXPECT_EQ(modeOf(*written), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);

    // An existing entry of that name is never written through or over.
    const fs::path victim = root / "victim.txt";
    write(victim, "keep me");
    fs::create_symlink(victim, folder / "planted.eml");
    EXPECT_FALSE(TempCopies::writeCopy(folder, "planted.eml", "overwritten").has_value());
    EXPECT_FALSE(TempCopies::writeCopy(folder, "Lunch plans.eml", "again").has_value());
    EXPECT_EQ(contents(victim), "keep me");
    EXPECT_EQ(contents(*written), "Subject: Lunch\r\n\r\nTacos?\r\n");

    // None of these names a new entry directly inside the folder: they are empty, the folder
    // itself, its parent, or a path into another folder.
    for (const char *name : {"", ".", "..", "a/b.eml"})
        EXPECT_FALSE(TempCopies::writeCopy(folder, name, "x").has_value()) << name;

    // A folder that is a link, or a file, is refused before anything is written.
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path linked = root / "linked";
    fs::create_symlink(elsewhere, linked);
    EXPECT_FALSE(TempCopies::writeCopy(linked, "a.eml", "x").has_value());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(TempCopies, AgeRulesOfThePurges)
{
    test::TempDir root("tolm-copies");
    const fs::path folder = root / "copies";
    fs::create_directories(folder);
    // The 250ms carry over into the planted times, so each age is exact: "120s.eml" lies on the
    // limit itself, not a fraction past it.
    const auto now = system_clock::time_point(sys_days(2025y / June / 1) + 12h + 250ms);
    auto plant = [&](const char *name, system_clock::time_point when) {
        write(folder / name);
        touch(folder / name, when);
    };
    plant("119s.eml", now - 119s);
    plant("120s.eml", now - 120s);
    plant("future.eml", now + 60s);
    // The limit at quit includes its end: 120s goes and 119s stays. A file dated 60s ahead has a
    // negative age and stays too.
    EXPECT_EQ(TempCopies::purgeAtQuit(folder, now), 1);
    EXPECT_TRUE(fs::exists(folder / "119s.eml"));
    EXPECT_FALSE(fs::exists(folder / "120s.eml"));

    plant("3599s.eml", now - 3599s);
    plant("3600s.eml", now - 3600s);
    // While running the limit is 3600s, again inclusive, so the 119s file left over from the first
    // purge also survives this one.
    EXPECT_EQ(TempCopies::purgeWhileRunning(folder, now), 1);
    EXPECT_TRUE(fs::exists(folder / "3599s.eml"));
    EXPECT_FALSE(fs::exists(folder / "3600s.eml"));
    EXPECT_TRUE(fs::exists(folder / "future.eml"));

    // At launch everything goes, hidden entries and folders with contents.
    write(folder / ".hidden");
    fs::create_directories(folder / "sub" / "deeper");
    write(folder / "sub" / "deeper" / "x.eml");
    // Counts entries directly in the folder: 119s.eml, future.eml, 3599s.eml, .hidden and sub.
    // What lies inside sub goes with it but adds nothing to the count.
    EXPECT_EQ(TempCopies::purgeAtLaunch(folder), 5);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(folder)) << "the folder itself stays";

    const fs::path missing = root / "missing";
    // A missing folder is nothing to do: the purges return 0 and do not create it.
    EXPECT_EQ(TempCopies::purgeAtLaunch(missing), 0);
    EXPECT_EQ(TempCopies::purgeAtQuit(missing, now), 0);
    EXPECT_EQ(TempCopies::purgeWhileRunning(missing, now), 0);
    EXPECT_FALSE(fs::exists(missing));
    write(root / "file");
    EXPECT_EQ(TempCopies::purgeAtLaunch(root / "file"), 0);
}

// Someone else's files beside the copies: a folder with a file, and a file.
struct Victim {
    explicit Victim(const fs::path &root) : folder(root / "victim")
    {
        fs::create_directories(folder / "inner");
        write(folder / "letter.txt", "dear");
        write(folder / "inner" / "deep.txt", "deeper");
        write(root / "single.txt", "alone");
    }
    // Catches both a changed and a deleted file, since contents() gives an empty string for a
    // missing one.
    void untouched(const fs::path &root) const
    {
        EXPECT_EQ(contents(folder / "letter.txt"), "dear");
        EXPECT_EQ(contents(folder / "inner" / "deep.txt"), "deeper");
        EXPECT_EQ(contents(root / "single.txt"), "alone");
    }
    fs::path folder;
};

TEST(TempCopies, APurgeNeverFollowsALink)
{
    test::TempDir root("tolm-copies");
    const Victim victim(root.path);
    const auto now = system_clock::now();

    // A link planted in place of the folder: nothing is read or removed.
    const fs::path planted = root / "open-in-mail";
    fs::create_symlink(victim.folder, planted);
    EXPECT_EQ(TempCopies::purgeAtLaunch(planted), 0);
    // The clock is moved a day ahead so that age cannot be what spares the files; only the refusal
    // of the link can.
    EXPECT_EQ(TempCopies::purgeAtQuit(planted, now + 24h), 0);
    EXPECT_TRUE(fs::is_symlink(planted));
    victim.untouched(root.path);

    // Links inside the folder, old enough to go: the links go, their
    // targets stay.
    const fs::path folder = root / "copies";
    fs::create_directories(folder / "sub");
    fs::create_directory_symlink(victim.folder, folder / "to-folder");
    fs::create_symlink(root / "single.txt", folder / "to-file");
    fs::create_directory_symlink(victim.folder, folder / "sub" / "to-folder");
    // Ageing comes after all the links are made, because adding an entry to "sub" would set its
    // modification time back to the present.
    for (const char *name : {"to-folder", "to-file", "sub"})
        touch(folder / name, now - 2h);
    // The three are the two links and "sub"; the link nested in "sub" is removed with it and not
    // counted.
    EXPECT_EQ(TempCopies::purgeWhileRunning(folder, now), 3);
    EXPECT_TRUE(fs::is_empty(folder));
    victim.untouched(root.path);

    // The links' own ages count, not their targets'.
    fs::create_symlink(root / "single.txt", folder / "young-link");
    // The target is now two days old while the link was made a moment ago. A purge that looked at
    // the target's time would remove the link.
    touch(root / "single.txt", now - 48h);
    EXPECT_EQ(TempCopies::purgeAtQuit(folder, now), 0);
    EXPECT_TRUE(fs::is_symlink(folder / "young-link"));
    victim.untouched(root.path);
}

// Runs `body` in a child process as the user nobody; its exit status.
template <typename Body>
int asNobody(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The group must go first: once the user is no longer root, the process may not change its
        // group. Status 200 marks a failure to switch.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(200);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status holds 8 bits, so the body should return a small count, below the 200 used
    // above. 255 stands for a child that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(TempCopies, AnotherUsersFolderIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    test::TempDir root("tolm-copies");
    // Others get search permission on the scratch folder, so the child can reach the folder
    // inside; otherwise a result of 0 could simply mean that the path was out of reach.
    fs::permissions(root.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path folder = root / "copies";
    fs::create_directories(folder);
    write(folder / "a.eml");
    // The folder is root's: nobody's purge does not touch it ...
    ::chmod(folder.c_str(), 0777);
    // With mode 0777 the child has the permissions to delete the file, so the 0 shows that
    // ownership of the folder decides.
    EXPECT_EQ(asNobody([&] { return TempCopies::purgeAtLaunch(folder); }), 0);
    EXPECT_TRUE(fs::exists(folder / "a.eml"));
    // ... nor does root's purge touch nobody's folder.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(TempCopies::purgeAtLaunch(folder), 0);
    EXPECT_TRUE(fs::exists(folder / "a.eml"));
}

TEST(TempCopies, AnEntryThatCannotBeRemovedIsSkipped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    test::TempDir root("tolm-copies");
    fs::permissions(root.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path folder = root / "copies";
    fs::create_directories(folder / "locked");
    write(folder / "locked" / "inside.eml");  // root's, in root's folder: nobody cannot remove it
    write(folder / "a.eml");
    write(folder / "b.eml");
    // The child must own the folder, or the purge would leave all of it alone. "locked" is left
    // out on purpose and stays root's.
    for (const fs::path &path : {folder, folder / "a.eml", folder / "b.eml"})
        ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    // Both plain files go and are counted. The failure on "locked" adds nothing and does not end
    // the purge, whatever order the entries are listed in.
    EXPECT_EQ(asNobody([&] { return TempCopies::purgeAtLaunch(folder); }), 2);
    EXPECT_FALSE(fs::exists(folder / "a.eml"));
    EXPECT_FALSE(fs::exists(folder / "b.eml"));
    EXPECT_TRUE(fs::exists(folder / "locked" / "inside.eml"));
}

} // namespace
} // namespace tolm
