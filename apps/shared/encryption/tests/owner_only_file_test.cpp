// Writing a secret owner-only on a temporary folder: new and existing
// files, a planted symbolic link, file systems without Unix modes, and the
// clean-up after failures (injected through the call seams).
#include "encryption/owner_only_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using Failure = OwnerOnlyFile::Failure;
using Protection = OwnerOnlyFile::Protection;

// A file that cannot be opened reads as an empty string, so tests that expect no file check for
// its existence instead.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat reports on a symbolic link itself, not on its target. The mask drops the file type and
// keeps the permission bits with set-user-ID, set-group-ID and sticky.
unsigned modeOf(const fs::path &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

void writeWithMode(const fs::path &path, const std::string &bytes, unsigned mode)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its mode changes. The chmod makes the mode independent of the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// The real calls, with the ones named replaced.
OwnerOnlyFile::Calls withFailing(const std::string &call, int error)
{
    // Starts from the system's calls, so a name that matches none of the three below leaves
    // everything real.
    OwnerOnlyFile::Calls calls = OwnerOnlyFile::Calls::system();
    // Fails the way a system call does, with -1 and errno, from which the expected Failure::system
    // values are made.
    const auto fail = [error] { errno = error; return -1; };
    if (call == "fstatfs")
        calls.fileSystemType = [fail](int, std::int64_t *) { return fail(); };
    if (call == "fchmod")
        calls.changeMode = [fail](int, unsigned) { return fail(); };
    if (call == "write")
        calls.writeSome = [fail](int, const char *, std::size_t) -> long { return fail(); };
    return calls;
}

class OwnerOnlyFileTest : public ::testing::Test {
protected:
    test::TempDir m_root{"tolm-owner-only"};
    // Built from m_root and therefore declared after it. The fixture creates no file here; each
    // test decides whether one exists.
    fs::path m_path = m_root / "tolm-recovery-key.txt";
};

TEST_F(OwnerOnlyFileTest, ANewFileHoldsTheBytesWithMode0600)
{
    const auto written = OwnerOnlyFile::write("secret\n", m_path.string());
    ASSERT_TRUE(written) << written.error().description();
    EXPECT_EQ(*written, Protection::ownerOnly);
    EXPECT_EQ(readAll(m_path), "secret\n");
    EXPECT_EQ(modeOf(m_path), 0600u);
}

// The old content has 32 characters and the new one 3, so a write without truncation would leave a
// visible rest. Starting at 0644 shows that the mode of an existing file is changed too.
TEST_F(OwnerOnlyFileTest, AnExistingFileIsRestrictedAndHoldsOnlyTheNewBytes)
{
    writeWithMode(m_path, "an older and much longer content", 0644);
    ASSERT_TRUE(OwnerOnlyFile::write("new", m_path.string()));
    EXPECT_EQ(readAll(m_path), "new");
    EXPECT_EQ(modeOf(m_path), 0600u);
}

TEST_F(OwnerOnlyFileTest, ASymbolicLinkIsNotFollowed)
{
    const fs::path target = m_root / "target";
    writeWithMode(target, "untouched", 0644);
    fs::create_symlink(target, m_path);
    const auto written = OwnerOnlyFile::write("secret", m_path.string());
    ASSERT_FALSE(written);
    // ELOOP is what open gives when it is told not to follow a link and the last part of the path
    // is one.
    EXPECT_EQ(written.error(), Failure::system("open", ELOOP));
    // Content and mode are both checked, since a followed link could have changed either.
    EXPECT_EQ(readAll(target), "untouched");
    EXPECT_EQ(modeOf(target), 0644u);
}

TEST_F(OwnerOnlyFileTest, OnAFileSystemWithoutUnixModesTheFileIsWrittenWithoutTheModeStep)
{
    // A FAT stick refuses fchmod; here the seam reports vfat and refuses it too.
    for (const std::int64_t type : {std::int64_t(0x4d44), std::int64_t(0x2011BAB0)}) {
        SCOPED_TRACE(type);
        fs::remove(m_path);
        // With fchmod refusing, the write can succeed only if the mode change is not required on
        // these file system types.
        OwnerOnlyFile::Calls calls = withFailing("fchmod", EPERM);
        calls.fileSystemType = [type](int, std::int64_t *found) { *found = type; return 0; };
        const auto written = OwnerOnlyFile::write("secret", m_path.string(), calls);
        ASSERT_TRUE(written) << written.error().description();
        EXPECT_EQ(*written, Protection::noUnixModes);
        EXPECT_EQ(readAll(m_path), "secret");
    }
    // On an ordinary file system the same refusal is a failure, and the new file goes.
    fs::remove(m_path);
    // Here the file system type comes from the real call, so the temporary folder must lie on a
    // file system with Unix modes.
    EXPECT_EQ(OwnerOnlyFile::write("secret", m_path.string(), withFailing("fchmod", EPERM)).error(),
              Failure::system("fchmod", EPERM));
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(OwnerOnlyFileTest, FailuresLeaveAnExistingFileOrNoFile)
{
    // What is left depends on how far the write got. fstatfs fails before the truncation, so "old"
    // survives; a failed write comes after it, so the file is removed, even one that existed
    // before.
    const struct {
        const char *name;
        bool existing;
        OwnerOnlyFile::Calls calls;
        Failure failure;
        std::optional<std::string> left;  // the file's content afterwards; nothing: no file
    } cases[] = {
        {"fstatfs on an existing file", true, withFailing("fstatfs", EIO), Failure::system("fstatfs", EIO), "old"},
        {"fstatfs on a new file", false, withFailing("fstatfs", EIO), Failure::system("fstatfs", EIO), std::nullopt},
        {"write after truncating an existing file", true, withFailing("write", ENOSPC),
         Failure::system("write", ENOSPC), std::nullopt},
        {"write to a new file", false, withFailing("write", ENOSPC), Failure::system("write", ENOSPC), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, whatever the one before left.
        fs::remove(m_path);
        if (c.existing)
            writeWithMode(m_path, "old", 0600);
        const auto written = OwnerOnlyFile::write("secret", m_path.string(), c.calls);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.failure);
        EXPECT_EQ(fs::exists(m_path), c.left.has_value());
        if (c.left) {
            EXPECT_EQ(readAll(m_path), *c.left);
        }
    }
}

// The success reported by fchmod is not enough: the mode found afterwards, still 0644, is what the
// failure carries. The old content shows that the check comes before the truncation.
TEST_F(OwnerOnlyFileTest, AModeThatDoesNotStickIsRefusedBeforeAnythingIsWritten)
{
    writeWithMode(m_path, "old", 0644);
    OwnerOnlyFile::Calls calls = OwnerOnlyFile::Calls::system();
    calls.changeMode = [](int, unsigned) { return 0; };  // claims success, changes nothing
    const auto written = OwnerOnlyFile::write("secret", m_path.string(), calls);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), Failure::notRestricted(0644));
    EXPECT_EQ(readAll(m_path), "old");
}

TEST_F(OwnerOnlyFileTest, InterruptedWritesAreRepeatedAndShortWritesContinued)
{
    int calls = 0;
    OwnerOnlyFile::Calls seam = OwnerOnlyFile::Calls::system();
    seam.writeSome = [&calls](int fd, const char *data, std::size_t size) -> long {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        // At most two bytes a call, so the seven bytes of "abcdefg" need four writes: 2, 2, 2 and
        // 1.
        return static_cast<long>(::write(fd, data, std::min<std::size_t>(size, 2)));
    };
    ASSERT_TRUE(OwnerOnlyFile::write("abcdefg", m_path.string(), seam));
    EXPECT_EQ(readAll(m_path), "abcdefg");
    // The interrupted call and the four short writes.
    EXPECT_EQ(calls, 5);
}

} // namespace
} // namespace tolm
