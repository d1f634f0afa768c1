// The values derived from the import records (a file's source and shown
// name, a report's counts and reasons), the name offered for a new offline
// account, and the import ledger.
#include "bridge/import_records.h"
#include "bridge/json_io.h"
#include "import/import_ledger.h"
#include "import/import_model.h"
#include "restore/tests/restore_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using Source = ImportDiscovery::File::Source;

// A file counts as Apple Mail only when it is named exactly "mbox" in lower case and its folder
// ends in ".mbox" in any case. The bundle's folder is then shown, since the file's own name is the
// same in every bundle. The takeout flag outranks the path: the last case repeats the first path,
// yet is shown as "mbox".
TEST(ImportDiscoveryFile, AppleMailBundlesAreShownByTheirFolder)
{
    struct Case {
        const char *path;
        bool takeout;
        Source source;
        const char *shown;
    };
    const Case cases[] = {
        {"/x/Inbox.mbox/mbox", false, Source::appleMail, "Inbox.mbox"},
        {"/x/Inbox.MBOX/mbox", false, Source::appleMail, "Inbox.MBOX"},
        {"/x/Inbox.mbox/MBOX", false, Source::mbox, "MBOX"},
        {"/x/Inbox/mbox", false, Source::mbox, "mbox"},
        {"/x/All mail Including Spam and Trash.mbox", true, Source::takeout, "All mail Including Spam and Trash.mbox"},
        {"/x/Inbox.mbox/mbox", true, Source::takeout, "mbox"},
    };
    for (const auto &c : cases) {
        const ImportDiscovery::File file{.path = c.path, .takeout = c.takeout};
        EXPECT_EQ(file.source(), c.source) << c.path;
        EXPECT_EQ(file.displayName(), c.shown) << c.path;
    }
}

TEST(ImportDiscovery, MadeFromFilesSumsSizesAndSeesTakeout)
{
    // The sizes add up to 3 + 4 = 7, and one Takeout file is enough to mark the whole discovery as
    // Takeout.
    const auto discovery = ImportDiscovery::fromFiles({{.size = 3}, {.size = 4, .takeout = true}});
    EXPECT_EQ(discovery.totalBytes, 7);
    EXPECT_TRUE(discovery.takeout);
    EXPECT_FALSE(ImportDiscovery::fromFiles({{.size = 3}}).takeout);
}

TEST(ImportReport, ReasonsAreCountedPerEngineWordMostFirst)
{
    using RC = ImportReport::ReasonCount;
    EXPECT_TRUE(ImportReport{}.reasons().empty());
    // The keys are put in snake case before counting, so "tooLarge" with 2 joins "too_large" with
    // 3 to make 5 and moves to the front. The two reasons tied at 3 follow in alphabetical order.
    const ImportReport report{.unparseableByReason = {{"truncated", 3}, {"empty", 3}, {"tooLarge", 2}, {"too_large", 3}}};
    EXPECT_EQ(report.reasons(), (std::vector<RC>{{"too_large", 5}, {"empty", 3}, {"truncated", 3}}));
    EXPECT_EQ(ImportReport::snakeCase("notAMessage"), "not_a_message");
    EXPECT_EQ(ImportReport::snakeCase("plain_word"), "plain_word");
    // The lower-casing must handle letters beyond ASCII, and a capital gets its underscore even as
    // the first character.
    EXPECT_EQ(ImportReport::snakeCase("Émile"), "_émile");
}

TEST(ImportReport, FileCounts)
{
    // Any error text makes a file unreadable, whatever it says. The last entry, with neither an
    // error nor the flag, belongs to neither count.
    const ImportReport report{.files = {{.alreadyImported = true}, {.error = "unreadable"}, {.error = "gone"}, {}}};
    EXPECT_EQ(report.unreadableFiles(), 2);
    EXPECT_EQ(report.alreadyImportedFiles(), 1);
}

TEST(ImportRequest, OptionalKeysAreLeftOut)
{
    // The absent name and destination list must leave no key at all, not a null, so the comparison
    // is with the whole object.
    const auto into = nlohmann::json::parse(
        encodeRecord(ImportRequest::make(7, std::nullopt, {"/m"}, ImportFormat::plain, std::nullopt))->reveal());
    EXPECT_EQ(into, (nlohmann::json{{"account_id", 7}, {"paths", {"/m"}}, {"format", "plain"}}));
    // An empty list is not the same as an absent one: it is written as an empty array, while
    // std::nullopt drops "sink_ids".
    const auto onlyHere = nlohmann::json::parse(
        encodeRecord(ImportRequest::make(std::nullopt, "Old", {"/m"}, ImportFormat::automatic,
                                         std::vector<std::int64_t>{}))
            ->reveal());
    EXPECT_EQ(onlyHere, (nlohmann::json{{"account_name", "Old"}, {"paths", {"/m"}}, {"format", "auto"},
                                        {"sink_ids", nlohmann::json::array()}}));
}

TEST(ImportJobResult, AReportWithoutARequiredKeyDoesNotDecode)
{
    const std::string report = R"({"status":"ok","files":[],"messages":1,"imported":1,"duplicates":0,"updated":0,)"
                               R"("undated":0,"unparseable":0,"unparseable_by_reason":{},"unparseable_list":[],)"
                               R"("bytes_read":9,"cancelled":false})";
    const std::string result = R"({"account_id":3,"report":)" + report + R"(,"sinks":[]})";
    // The complete text has to decode first. Otherwise the failure below could come from something
    // other than the one key removed.
    EXPECT_TRUE(decodeRecord<ImportJobResult>(result).has_value());
    nlohmann::json lacking = nlohmann::json::parse(result);
    lacking["report"].erase("bytes_read");
    EXPECT_FALSE(decodeRecord<ImportJobResult>(lacking.dump()).has_value());
}

TEST(ImportModelDefaultName, FromTheFilesFolders)
{
    using File = ImportDiscovery::File;
    struct Case {
        const char *name;
        ImportDiscovery discovery;
        const char *expected;
    };
    // Takeout wins over any folder. A single file gives the last part of its folder, so
    // "Archive/2019" becomes "2019". Several files give their common top folder, but only when
    // they come from the same input: "Work/Inbox" and "Work/Sent" from inputs 0 and 1 fall back to
    // "Imported Mail".
    const Case cases[] = {
        {"takeout", ImportDiscovery{.files = {{.folder = "Archive/2019"}}, .takeout = true}, "Google Takeout"},
        {"one file", ImportDiscovery{.files = {{.folder = "Archive/2019"}}}, "2019"},
        {"a lone slash", ImportDiscovery{.files = {{.folder = "/"}}}, "/"},
        {"an empty folder", ImportDiscovery{.files = {{.folder = ""}}}, "Imported Mail"},
        {"no files", ImportDiscovery{}, "Imported Mail"},
        {"one chosen folder", ImportDiscovery{.files = {File{.input = 0, .folder = "Work/Inbox"}, {.input = 0, .folder = "Work/Sent"}}},
         "Work"},
        {"two chosen paths", ImportDiscovery{.files = {File{.input = 0, .folder = "Work/Inbox"}, {.input = 1, .folder = "Work/Sent"}}},
         "Imported Mail"},
        {"different tops", ImportDiscovery{.files = {File{.folder = "Work/Inbox"}, {.folder = "Home/Sent"}}}, "Imported Mail"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImportModel::defaultName(c.discovery), c.expected) << c.name;
}

TEST(ImportLedger, EntriesRoundTripWithTheFieldNames)
{
    test::TempSettings temp;
    ImportLedger ledger(temp.settings);
    const PendingImport entry{42, {"/a.mbox", "/b"}, ImportFormat::takeout, 900};
    ledger.save(entry);
    EXPECT_EQ(ledger.pending(42), entry);
    // The stored text is read past the ledger, because a change to the key or field names would
    // still pass the round trip above but lose entries already saved.
    EXPECT_EQ(nlohmann::json::parse(temp.settings->value("pendingImport.42").toByteArray().toStdString()),
              (nlohmann::json{{"accountID", 42}, {"paths", {"/a.mbox", "/b"}}, {"format", "takeout"}, {"totalBytes", 900}}));
    // A key without a number, one with a non-numeric ending and one with another prefix must all
    // be ignored when accounts are listed.
    for (const char *key : {"pendingImport.", "pendingImport.x", "pendingRestore.3"})
        temp.settings->setValue(key, QByteArray("{}"));
    EXPECT_EQ(ledger.accounts(), std::set<std::int64_t>{42});
    // An entry whose format word is unknown reads as no entry, even though its other fields are
    // well formed.
    temp.settings->setValue("pendingImport.43", QByteArray(R"({"accountID":43,"paths":[],"format":"odd","totalBytes":1})"));
    EXPECT_EQ(ledger.pending(43), std::nullopt);
    ledger.clear(42);
    EXPECT_EQ(ledger.pending(42), std::nullopt);
}

} // namespace
} // namespace tolm
