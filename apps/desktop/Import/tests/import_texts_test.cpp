// The import sheet's data texts as tables: the second line under a file
// found, its symbol, and the reasons why messages were not imported.
#include "import_sheet_model.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// The detail names the folder only when the path doesn't already tell it: Work.mbox with folder
// "Work" gives no detail, with "Old/Work" it does. A file named mbox counts as Apple Mail only
// inside a folder ending in .mbox, in either letter case, so /m/mbox stays a plain document. The
// takeout flag overrides this: no detail, even though "Anything" differs from the file name.
TEST(ImportTexts, FileLines)
{
    struct Case {
        std::string path;
        std::string folder;
        bool takeout;
        QString detail;
        QString symbol;
    } cases[] = {
        {"/m/Work.mbox", "Work", false, "", "doc.text"},
        {"/m/Work.mbox", "Old/Work", false, "Folder “Old/Work”", "doc.text"},
        {"/m/Inbox.mbox/mbox", "Inbox", false, "Apple Mail mailbox", "envelope"},
        {"/m/Inbox.MBOX/mbox", "Old Inbox", false, "Apple Mail mailbox · folder “Old Inbox”", "envelope"},
        {"/t/All mail.mbox", "Anything", true, "", "tray.full"},
        {"/m/mbox", "m", false, "Folder “m”", "doc.text"},
    };
    for (const Case &c : cases) {
        ImportDiscovery::File file{.input = 0, .path = c.path, .folder = c.folder, .size = 1, .takeout = c.takeout};
        EXPECT_EQ(ImportTexts::fileDetail(file), c.detail) << c.path;
        EXPECT_EQ(ImportTexts::fileSymbol(file), c.symbol) << c.path;
    }
}

TEST(ImportTexts, Reasons)
{
    // Keys match case-sensitively: "Truncated" gets the same general text as a key that is not
    // known at all.
    const std::tuple<QString, QString, QString> cases[] = {
        {"truncated", "Cut off at the end of a file", "The download of the file was probably cut short."},
        {"too_large", "Too large", "Messages over 256 MB aren’t imported."},
        {"not_a_message", "Not an email", "Text in the file that isn’t an email message."},
        {"empty", "Empty entries", "Nothing between two message separators."},
        {"bad_date", "Date out of range", "A date Tolm can’t file (before year 1 or after 9999)."},
        {"Truncated", "Couldn’t be read", "Tolm couldn’t make a message of it."},
        {"something_new", "Couldn’t be read", "Tolm couldn’t make a message of it."},
    };
    for (const auto &[key, title, detail] : cases) {
        EXPECT_EQ(ImportTexts::reasonTitle(key), title) << key.toStdString();
        // Only the opening of the detail is compared, so the full text may go on after it.
        EXPECT_TRUE(ImportTexts::reasonDetail(key).startsWith(detail)) << key.toStdString();
    }
    // The result is a pair of title and advice. Here the error carries no third value, and "busy"
    // alone is enough to find the title.
    EXPECT_EQ(ImportTexts::problem(TolmError(3, "busy", std::nullopt)).first, "Tolm is busy with a backup or a restore");
    // Any other failure: the setup problem's title and advice, not the
    // engine's English message.
    const auto unreadable = ImportTexts::problem(TolmError(1, "cannot open /x/mail.mbox", "import_unreadable"));
    EXPECT_EQ(unreadable.first, "Tolm can’t read what you chose");
    EXPECT_EQ(unreadable.second,
              "Check that the file or folder is still there and the disk is connected, then choose it again.");
    const auto full = ImportTexts::problem(TolmError(7, "local storage failure: no space", "disk_full"));
    EXPECT_EQ(full.first, "The disk with Tolm’s data is full");
    // Only a phrase of the advice is checked, so its other wording can change without failing the
    // test.
    EXPECT_NE(full.second.indexOf("Free up space"), -1);
}

} // namespace
} // namespace tolm
