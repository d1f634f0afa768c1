// Folder grants: keys, the two dictionaries, opening grants and renewing
// the shared ones, on real folders and settings files of the test's own.
#include "services/folder_grants.h"

#include "services/json_settings_format.h"
#include "services/tolm_settings.h"

#include "log_capture.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// Runs FolderGrants against two stores in a temporary directory: the application's own settings,
// with grants under "folderBookmarks", and the shared settings, with grants under "folderGrants".
// A test makes real folders, calls remember, write, forget, start or renewShared, then reads the
// dictionaries back and compares them whole. A grant is the path's bytes and remember keys it by
// the canonical path, so expected entries can be built from folder() and bytes(). The resolve
// tests use no store and check the log as well, where a grant that does not open is reported.
class FolderGrantsTest : public testing::Test {
protected:
    FolderGrants::Dictionary bookmarks() { return FolderGrants::read(defaults, QStringLiteral("folderBookmarks")); }
    FolderGrants::Dictionary grants() { return FolderGrants::readShared(shared); }
    static QByteArray bytes(const fs::path &path) { return QByteArray::fromStdString(path.string()); }
    // Returns the canonical path because remember stores canonical keys; if the temporary
    // directory is reached through a link, root / name would not compare equal.
    fs::path folder(const std::string &name)
    {
        const fs::path path = root / name;
        fs::create_directories(path);
        return fs::canonical(path);
    }

    // Must stay above the two stores: members are built in order and destroyed in reverse, and
    // both stores name a file inside this directory.
    test::TempDir root{"tolm-grants"};
    QSettings defaults{QString::fromStdString((root / "Tolm.conf").string()), JsonSettingsFormat::format()};
    TolmSettings shared{root / "shared.conf"};
};

TEST_F(FolderGrantsTest, KeyIsTheCanonicalPathWithoutTrailingSlashes)
{
    const fs::path real = folder("Backup");
    fs::create_directory_symlink(real, root / "link");
    // The path with dots goes up from Backup to root and down again, so it ends at the same key.
    // "/" keeps its only slash. The last path does not exist, yet "a/.." still drops out and the
    // trailing slash goes.
    const struct {
        fs::path given;
        std::string key;
    } cases[] = {
        {real.string() + "/", real.string()},
        {real.string() + "//", real.string()},
        {real / "." / ".." / "Backup", real.string()},
        {root / "link", real.string()},
        {"/", "/"},
        {"/nonexistent-tolm/a/../b/", "/nonexistent-tolm/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderGrants::key(c.given), c.key) << c.given;
}

TEST_F(FolderGrantsTest, RememberingStoresBothGrantsAndReplacesEarlierOnes)
{
    const fs::path disk = folder("disk");
    const auto access = FolderGrants::remember(disk.string() + "/", defaults, shared);
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(*access, (FolderAccess{disk.string(), bytes(disk)}));
    EXPECT_EQ(bookmarks(), (FolderGrants::Dictionary{{disk.string(), bytes(disk)}}));
    EXPECT_EQ(grants(), (FolderGrants::Dictionary{{disk.string(), bytes(disk)}}));
    EXPECT_TRUE(FolderGrants::remembers(disk, defaults));

    // Given without the slash this time, the folder maps to the same key, so its entry is replaced
    // and both sizes stay at 1.
    ASSERT_TRUE(FolderGrants::remember(disk, defaults, shared).has_value());
    EXPECT_EQ(bookmarks().size(), 1u);
    EXPECT_EQ(grants().size(), 1u);

    // A folder that is not there gives no grant, and nothing is stored.
    const auto missing = FolderGrants::remember(root / "gone", defaults, shared);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().path, (root / "gone").string());
    EXPECT_EQ(bookmarks().size(), 1u);
    EXPECT_EQ(grants().size(), 1u);
    EXPECT_FALSE(FolderGrants::remembers(root / "gone", defaults));
}

// Reading is all or nothing: "/a" holds a valid byte grant, but the text stored for "/b" makes the
// whole dictionary come back empty.
TEST_F(FolderGrantsTest, OneEntryThatIsNotBinaryEmptiesTheDictionary)
{
    shared.update([](QVariantMap &store) {
        QVariantMap stored;
        stored.insert(QStringLiteral("/a"), QByteArray("/a"));
        stored.insert(QStringLiteral("/b"), QStringLiteral("/b"));
        store.insert(QStringLiteral("folderGrants"), stored);
    });
    EXPECT_TRUE(grants().empty());
    const fs::path disk = folder("disk");
    // Remembering builds on that empty reading, so writing back drops "/a" as well as "/b" and
    // leaves one entry.
    ASSERT_TRUE(FolderGrants::remember(disk, defaults, shared).has_value());
    EXPECT_EQ(grants(), (FolderGrants::Dictionary{{disk.string(), bytes(disk)}}));
}

TEST_F(FolderGrantsTest, ForgettingWritesBothDictionariesBack)
{
    // Nothing is stored yet, so value() would give an invalid variant; the map type shows that
    // forget writes even when it has no entry to remove.
    FolderGrants::forget("/never/remembered", defaults, shared);
    EXPECT_EQ(defaults.value(QStringLiteral("folderBookmarks")).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(shared.value(QStringLiteral("folderGrants")).typeId(), QMetaType::QVariantMap);

    const fs::path disk = folder("disk");
    const fs::path other = folder("other");
    ASSERT_TRUE(FolderGrants::remember(disk, defaults, shared).has_value());
    ASSERT_TRUE(FolderGrants::remember(other, defaults, shared).has_value());
    FolderGrants::forget(disk.string(), defaults, shared);
    EXPECT_EQ(bookmarks(), (FolderGrants::Dictionary{{other.string(), bytes(other)}}));
    EXPECT_EQ(grants(), (FolderGrants::Dictionary{{other.string(), bytes(other)}}));
}

TEST_F(FolderGrantsTest, AGrantOpensOnlyAnExistingReadableFolderOrFile)
{
    const fs::path disk = folder("disk");
    std::ofstream(disk / "mail.mbox") << "From a\n";
    fs::create_directory_symlink(disk, root / "link");
    // The link case returns the link's target, not the path in the grant. "/dev/null" exists and
    // can be read, so it is refused for its type alone.
    const struct {
        const char *name;
        QByteArray grant;
        std::optional<fs::path> opened;
    } cases[] = {
        {"folder", bytes(disk), disk},
        {"file", bytes(disk / "mail.mbox"), disk / "mail.mbox"},
        {"through a link", bytes(root / "link"), disk},
        {"missing", bytes(root / "gone"), std::nullopt},
        {"relative", QByteArray("disk"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"not a folder or file", QByteArray("/dev/null"), std::nullopt},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so that the exact comparison below sees the lines of one
        // grant.
        test::LogCapture log;
        EXPECT_EQ(FolderGrants::resolve(c.grant, false, true), c.opened) << c.name;
        const auto lines = log.lines("tolm.folders");
        if (c.opened) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"a destination folder is not reachable now"}) << c.name;
        }
    }
}

// Acts with the rights of an ordinary user while it lives: root may write
// anywhere, so a test run as root takes the effective ids of "nobody".
class ActingUnprivileged {
public:
    ActingUnprivileged()
    {
        if (::geteuid() != 0)
            return;
        // The group goes first: once the effective user is no longer root, the process may not
        // change its group freely. If that fails, && leaves the user as it was.
        m_wasRoot = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        EXPECT_TRUE(m_wasRoot) << "cannot act as nobody";
    }
    ~ActingUnprivileged()
    {
        // The user comes back first, because setting the group to 0 needs root's rights again. In
        // a run that was not root the flag is false and no id is touched.
        if (m_wasRoot) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    ActingUnprivileged(const ActingUnprivileged &) = delete;
    ActingUnprivileged &operator=(const ActingUnprivileged &) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool m_wasRoot = false;
};

// A destination is written to, an import source only read: a folder the
// user may not write to opens for reading alone.
TEST_F(FolderGrantsTest, AGrantForWritingOpensOnlyAFolderThatTakesWrites)
{
    using fs::perms;
    // The ids may change below, so others need the search right on root to reach the folders in
    // it.
    fs::permissions(root.path, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                   perms::others_exec);
    const fs::path writable = folder("writable");
    const fs::path readOnly = folder("read-only");
    // Set explicitly, since the umask cuts down the mode of a new directory and "nobody" must be
    // able to write here.
    fs::permissions(writable, perms::all);
    fs::permissions(readOnly, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                  perms::others_read | perms::others_exec);
    std::ofstream(readOnly / "mail.mbox") << "From a\n";
    fs::permissions(readOnly / "mail.mbox", perms::owner_read | perms::group_read | perms::others_read);

    // Made after the modes are set, which needs the owner's rights. As a local it is destroyed
    // before the fixture, so the ids are back when root is removed.
    const ActingUnprivileged user;
    const struct {
        const char *name;
        fs::path path;
        FolderGrants::Use use;
        bool opens;
    } cases[] = {
        {"a writable folder for writing", writable, FolderGrants::Use::writing, true},
        {"a read-only folder for writing", readOnly, FolderGrants::Use::writing, false},
        {"a read-only folder for reading", readOnly, FolderGrants::Use::reading, true},
        {"a read-only file for reading", readOnly / "mail.mbox", FolderGrants::Use::reading, true},
        {"a read-only file for writing", readOnly / "mail.mbox", FolderGrants::Use::writing, false},
    };
    for (const auto &c : cases) {
        test::LogCapture log;
        EXPECT_EQ(FolderGrants::resolve(bytes(c.path), false, true, c.use),
                  c.opens ? std::optional<fs::path>(c.path) : std::nullopt)
            << c.name;
        EXPECT_EQ(log.lines("tolm.folders").empty(), c.opens) << c.name;
    }
    // Without a use named, a grant is a destination's.
    EXPECT_EQ(FolderGrants::resolve(bytes(readOnly), true, false), std::nullopt);
}

TEST_F(FolderGrantsTest, StartOpensTheGrantsOfOneKind)
{
    const fs::path disk = folder("disk");
    const fs::path other = folder("other");
    ASSERT_TRUE(FolderGrants::remember(disk, defaults, shared).has_value());
    ASSERT_TRUE(FolderGrants::remember(other, defaults, shared).has_value());
    // Only the application's own list knows a third folder; only the shared
    // one holds a grant that does not open.
    const fs::path own = folder("own");
    // Written straight into one store, since remember would add the folder to both.
    auto stored = bookmarks();
    stored[own.string()] = bytes(own);
    FolderGrants::write(defaults, QStringLiteral("folderBookmarks"), stored);
    // The map is taken out, extended and put back, so the two remembered grants stay beside the
    // one that does not open.
    shared.update([&](QVariantMap &store) {
        QVariantMap map = store.value(QStringLiteral("folderGrants")).toMap();
        map.insert(QString::fromStdString((root / "gone").string()), bytes(root / "gone"));
        store.insert(QStringLiteral("folderGrants"), map);
    });

    auto sorted = [](std::vector<fs::path> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // With false the shared dictionary is read, so own is missing and the entry for gone is
    // dropped; with true the application's is read, which has own but not gone.
    EXPECT_EQ(sorted(FolderGrants::start(false, defaults, shared)), (std::vector<fs::path>{disk, other}));
    EXPECT_EQ(sorted(FolderGrants::start(true, defaults, shared)), (std::vector<fs::path>{disk, other, own}));
    EXPECT_EQ(FolderGrants::start(false, {other.string(), "/unknown"}, defaults, shared),
              std::vector<fs::path>{other});
    EXPECT_EQ(FolderGrants::start(true, {own.string()}, defaults, shared), std::vector<fs::path>{own});
    // An empty set opens nothing, unlike the calls without a set, which open whatever they can.
    EXPECT_TRUE(FolderGrants::start(true, std::set<std::string>{}, defaults, shared).empty());
}

TEST_F(FolderGrantsTest, RenewalRewritesTheSharedGrantsAndKeepsWhatNoLongerOpens)
{
    const fs::path disk = folder("disk");
    fs::create_directory_symlink(disk, root / "link");
    // Stored through a link that now points elsewhere would be stale; one
    // folder was removed since.
    const fs::path linkKey = root / "link";
    const fs::path goneKey = root / "gone";
    // Written directly, because remember would key the link by its target and refuse the folder
    // that is gone.
    FolderGrants::write(defaults, QStringLiteral("folderBookmarks"),
                        {{linkKey.string(), bytes(linkKey)}, {goneKey.string(), bytes(goneKey)}});
    test::LogCapture log;
    FolderGrants::renewShared(defaults, shared);
    // The key stays the link while its grant is renewed to the bytes of disk. The entry for gone
    // keeps its old bytes, so a failed renewal does not lose the grant.
    EXPECT_EQ(bookmarks(), (FolderGrants::Dictionary{{linkKey.string(), bytes(disk)}, {goneKey.string(), bytes(goneKey)}}));
    // The shared dictionary receives only what resolved, keyed by the resolved path: disk is there
    // under its own name, and neither the link nor gone is.
    EXPECT_EQ(grants(), (FolderGrants::Dictionary{{disk.string(), bytes(disk)}}));
    EXPECT_EQ(log.lines("tolm.folders"), std::vector<std::string>{"a destination folder can no longer be resolved"});
}

} // namespace
} // namespace tolm
