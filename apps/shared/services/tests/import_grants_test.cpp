// Import grants: remembering picked items all or nothing, grants to send,
// opening the stored items and the "paths" of an import request.
#include "services/import_grants.h"

#include "services/folder_grants.h"
#include "services/json_settings_format.h"

#include "log_capture.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// Gives the tests three small mailbox files and a folder in a temporary directory, with a settings
// file beside them that keeps picked items under "importBookmarks". Tests pass items to
// ImportGrants to remember, send, open or forget, then compare the stored dictionary or the
// returned lists. item() gives the canonical path that serves as the key, and it needs the item to
// exist. The directory is declared before the settings because their file lies in it.
class ImportGrantsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"a.mbox", "b.mbox", "c.mbox"})
            std::ofstream(root / name) << "From a\n";
        fs::create_directory(root / "Takeout");
    }
    FolderGrants::Dictionary stored() { return FolderGrants::read(defaults, QStringLiteral("importBookmarks")); }
    std::string item(const std::string &name) { return fs::canonical(root / name).string(); }

    test::TempDir root{"tolm-import"};
    QSettings defaults{QString::fromStdString((root / "Tolm.conf").string()), JsonSettingsFormat::format()};
};

TEST_F(ImportGrantsTest, RemembersEveryItemOrNothing)
{
    const auto remembered = ImportGrants::remember({root / "a.mbox", root / "Takeout/"}, defaults);
    ASSERT_TRUE(remembered.has_value());
    const std::vector<std::string> keys{item("a.mbox"), item("Takeout")};
    EXPECT_EQ(remembered->paths, keys);
    EXPECT_EQ(remembered->grants, (std::vector<QByteArray>{QByteArray::fromStdString(keys[0]),
                                                           QByteArray::fromStdString(keys[1])}));
    const auto before = stored();
    EXPECT_EQ(before.size(), 2u);

    // b.mbox could be remembered and stands before the missing file, so the unchanged dictionary
    // shows that nothing is stored until all the items have succeeded.
    const auto failed = ImportGrants::remember({root / "b.mbox", root / "missing.mbox", root / "c.mbox"}, defaults);
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(stored(), before) << "the items before the failing one were stored";

    // An empty list is a success with empty results, not an error, and leaves the store as it was.
    const auto none = ImportGrants::remember({}, defaults);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->paths.empty() && none->grants.empty());
    EXPECT_EQ(stored(), before);
}

TEST_F(ImportGrantsTest, GrantsOnlyForStoredItemsThatOpen)
{
    ASSERT_TRUE(ImportGrants::remember({root / "a.mbox", root / "b.mbox"}, defaults).has_value());
    // Results follow the order of the request, but the unknown path is left out, so positions need
    // not match: b.mbox is third in the request and second in the result.
    const auto grants = ImportGrants::grants({item("a.mbox"), "/never/picked.mbox", item("b.mbox")}, defaults);
    EXPECT_EQ(grants, (std::vector<QByteArray>{QByteArray::fromStdString(item("a.mbox")),
                                               QByteArray::fromStdString(item("b.mbox"))}));
}

TEST_F(ImportGrantsTest, StartLogsBothLinesForAnItemThatNoLongerOpens)
{
    ASSERT_TRUE(ImportGrants::remember({root / "a.mbox", root / "b.mbox"}, defaults).has_value());
    // Taken before the file is removed, since fs::canonical throws for a path that does not exist.
    const std::string gone = item("b.mbox");
    fs::remove(gone);
    test::LogCapture log;
    EXPECT_EQ(ImportGrants::start({gone, item("a.mbox"), "/not/stored"}, defaults),
              std::vector<fs::path>{item("a.mbox")});
    const auto entries = log.entries();
    // The removed file gives two lines, the general one for the grant and then the import's own.
    // "/not/stored" gives none, as it has no stored grant to try.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"tolm.folders", "a destination folder is not reachable now"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"tolm.import", "an import item is not reachable now"}));
    EXPECT_TRUE(ImportGrants::start({}, defaults).empty());
}

TEST_F(ImportGrantsTest, ForgettingWritesTheDictionaryBack)
{
    // Even with nothing stored the dictionary is written, so the key then holds an empty map
    // instead of no value.
    ImportGrants::forget({"/unknown"}, defaults);
    EXPECT_EQ(defaults.value(QStringLiteral("importBookmarks")).typeId(), QMetaType::QVariantMap);
    ASSERT_TRUE(ImportGrants::remember({root / "a.mbox", root / "b.mbox"}, defaults).has_value());
    ImportGrants::forget({item("a.mbox")}, defaults);
    EXPECT_EQ(stored(), (FolderGrants::Dictionary{{item("b.mbox"), QByteArray::fromStdString(item("b.mbox"))}}));
}

TEST(ImportGrants, PathsOfARequest)
{
    // Input that is absent, malformed or of the wrong type gives an empty list. One wrong element
    // is enough: ["/a",2] does not keep "/a".
    const struct {
        const char *name;
        std::optional<std::string_view> json;
        std::vector<std::string> paths;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"empty object", "{}", {}},
        {"not JSON", "paths: /a", {}},
        {"a string", R"({"paths":"/a"})", {}},
        {"a list with a number", R"({"paths":["/a",2]})", {}},
        {"not an object", R"(["/a"])", {}},
        {"two paths and other keys", R"({"account_name":"Old","paths":["/a","/b c"],"upload":true})", {"/a", "/b c"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImportGrants::paths(c.json), c.paths) << c.name;
}

} // namespace
} // namespace tolm
