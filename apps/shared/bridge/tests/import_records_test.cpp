// The import and verification records: request keys, replies and job results.
#include "bridge/import_records.h"
#include "bridge/json_io.h"
#include "bridge/verify_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using Json = nlohmann::json;

// Takes whatever type encodeRecord accepts. A failed encoding is recorded as a test failure
// without stopping the test, and the empty string returned then cannot match an expected JSON
// text, so the comparison in the caller fails too.
std::string text(const auto &record)
{
    auto encoded = encodeRecord(record);
    EXPECT_TRUE(encoded.has_value());
    return encoded ? encoded->reveal() : std::string();
}

// The comparison is of exact text, so it pins the order of the keys and the absence of spaces as
// well as the values.
TEST(ImportRequest, WritesItsKeysInOrderLeavingAbsentOptionalsOut)
{
    struct Case {
        const char *name;
        ImportRequest request;
        const char *json;
    };
    // An unset optional and an empty list are different things here. Without sinkIds the first
    // case writes no sink_ids key, while the engaged but empty list of the second is written as
    // []. The plain lists and the format are written even at their defaults: empty paths give
    // "paths":[], and an untouched format gives "auto".
    const Case cases[] = {
        {"into an existing account", {.accountId = 3, .paths = {"/m/a.mbox"}},
         R"({"account_id":3,"paths":["/m/a.mbox"],"format":"auto"})"},
        {"a new account only on this computer",
         {.accountName = "Old", .paths = {"/m/a.mbox", "/m/b"}, .format = ImportFormat::takeout, .sinkIds = std::vector<std::int64_t>{}},
         R"({"account_name":"Old","paths":["/m/a.mbox","/m/b"],"format":"takeout","sink_ids":[]})"},
        {"every field", {.accountId = 3, .accountName = "N", .paths = {}, .format = ImportFormat::plain, .upload = false,
                         .sinkIds = std::vector<std::int64_t>{1, 2}},
         R"({"account_id":3,"account_name":"N","paths":[],"format":"plain","upload":false,"sink_ids":[1,2]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(c.request), c.json) << c.name;
}

// word and importFormat must be inverses of each other for these three values, because the text
// goes into the request.
TEST(ImportFormat, WordsBothWays)
{
    // The first element names std::pair so that the list's element type can be deduced; the bare
    // braces after it then convert to that same pair type.
    for (const auto &[format, word_] : {std::pair{ImportFormat::automatic, "auto"}, {ImportFormat::takeout, "takeout"},
                                        {ImportFormat::plain, "plain"}}) {
        EXPECT_EQ(word(format), word_);
        EXPECT_EQ(importFormat(word_), format);
    }
    // The enumerator is called automatic but its text is "auto". The enumerator's own name is
    // therefore unknown text, which gives nullopt and not a default format.
    EXPECT_EQ(importFormat("automatic"), std::nullopt);
}

// The reply also carries kind, which is neither part of the expected record nor among the keys
// whose absence must fail.
TEST(ImportStarted, ReadsTheReplyAndNeedsEveryField)
{
    const Json reply = Json::parse(
        R"({"account_id":4,"created":true,"files":2,"job_id":8,"kind":"import","total_bytes":5000})");
    auto started = decodeRecord<ImportStarted>(reply.dump());
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started, (ImportStarted{.jobId = 8, .accountId = 4, .created = true, .files = 2, .totalBytes = 5000}));
    for (const char *key : {"account_id", "created", "files", "job_id", "total_bytes"}) {
        // A fresh copy per round keeps exactly one key missing, so a failure to reject points at
        // that key alone.
        Json without = reply;
        without.erase(key);
        EXPECT_FALSE(decodeRecord<ImportStarted>(without.dump()).has_value()) << key;
    }
}

TEST(ImportDiscovery, ReadsTheFiles)
{
    auto discovery = decodeRecord<ImportDiscovery>(R"({"files":[
        {"input":0,"path":"/m/Inbox.mbox/mbox","folder":"Inbox","size":120,"takeout":false},
        {"input":1,"path":"/t/All.mbox","folder":"All","size":30,"takeout":true}],
        "total_bytes":150,"takeout":true})");
    ASSERT_TRUE(discovery.has_value()) << discovery.error().description();
    // Stops here on a wrong count, since the lines below index files 0 and 1.
    ASSERT_EQ(discovery->files.size(), 2u);
    // takeout is not named in the expected file, so its default has to equal the false in the
    // reply.
    EXPECT_EQ(discovery->files[0],
              (ImportDiscovery::File{.input = 0, .path = "/m/Inbox.mbox/mbox", .folder = "Inbox", .size = 120}));
    EXPECT_TRUE(discovery->files[1].takeout);
    EXPECT_EQ(discovery->totalBytes, 150);
    EXPECT_TRUE(discovery->takeout);
    // This reply is complete except for takeout inside its single file. A per-file flag is
    // therefore required as well, and the top-level takeout does not stand in for it.
    EXPECT_FALSE(decodeRecord<ImportDiscovery>(R"({"files":[{"input":0,"path":"/a","folder":"a","size":1}],
        "total_bytes":1,"takeout":false})").has_value());
}

// A complete and consistent result that the tests below read whole or spoil in one place. Its
// counts agree: 3 messages are 2 imported plus 1 unparseable, and that one appears again under its
// reason and in the list of rejected letters.
Json importResult()
{
    return Json::parse(R"({"account_id":4,"sinks":[{"sink_id":2,"status":"ok"}],"report":{
        "run_id":9,"account_id":4,"status":"partial",
        "files":[{"folder":"Old","format":"plain","already_imported":false,"complete":true,"messages":3,
                  "imported":2,"duplicates":0,"unparseable":1,"preamble":false,"error":null}],
        "messages":3,"imported":2,"duplicates":0,"updated":0,"locations_added":0,"undated":0,"unparseable":1,
        "unparseable_by_reason":{"not_a_message":1},
        "unparseable_list":[{"file":0,"offset":512,"reason":"not_a_message"}],
        "bytes_read":900,"cancelled":false,"metadata_backfilled":0}})");
}

TEST(ImportJobResult, ReadsTheReportAndTheDestinations)
{
    auto result = decodeRecord<ImportJobResult>(importResult().dump());
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->accountId, 4);
    EXPECT_EQ(result->sinks, (std::vector<ImportJobResult::Sink>{{2, "ok"}}));
    const ImportReport &report = result->report;
    EXPECT_EQ(report.status, "partial");
    ASSERT_EQ(report.files.size(), 1u);
    // Fields left out of the expected file keep their defaults, which must match the reply's false
    // already_imported and preamble, its 0 duplicates and its null error.
    EXPECT_EQ(report.files[0], (ImportReport::File{.folder = "Old", .format = "plain", .complete = true, .messages = 3,
                                                   .imported = 2, .unparseable = 1}));
    EXPECT_EQ(report.unparseableByReason, (std::map<std::string, std::int64_t>{{"not_a_message", 1}}));
    // The three values are the index of the file in the report, the offset in it and the reason,
    // in the order the struct declares them.
    EXPECT_EQ(report.unparseableList, (std::vector<ImportReport::Rejected>{{0, 512, "not_a_message"}}));
    EXPECT_EQ(report.bytesRead, 900);
}

// Every case starts from the complete result and changes one place, so the decoding can fail only
// because of that change.
TEST(ImportJobResult, FailsWhenAKeyIsMissingOrAWrongType)
{
    struct Case {
        const char *name;
        const char *pointer;
        Json value; // null: remove the key
    };
    // Since null stands for removal, a case cannot put a JSON null into the reply. Removal also
    // needs a pointer that ends in an object key, because erasing by name throws on an array.
    const Case cases[] = {
        {"no sinks", "/sinks", nullptr},
        {"no report", "/report", nullptr},
        {"report without bytes_read", "/report/bytes_read", nullptr},
        {"report without unparseable_list", "/report/unparseable_list", nullptr},
        {"a count that is text", "/report/unparseable_by_reason/not_a_message", "1"},
        {"counts that are a list", "/report/unparseable_by_reason", Json::array()},
        {"sink without status", "/sinks/0/status", nullptr},
    };
    for (const auto &c : cases) {
        Json json = importResult();
        const Json::json_pointer pointer(c.pointer);
        // The key is erased from the object that holds it: for "/sinks/0/status" the parent is
        // "/sinks/0" and the key "status". For "/sinks" the parent is the empty pointer, which is
        // the whole document.
        if (c.value.is_null())
            json[pointer.parent_pointer()].erase(pointer.back());
        else
            json[pointer] = c.value;
        auto result = decodeRecord<ImportJobResult>(json.dump());
        EXPECT_FALSE(result.has_value()) << c.name;
    }
}

// The keys under unparseable_by_reason are data and not a fixed set, so the error has to say which
// entry was bad and not only which map.
TEST(ImportJobResult, NamesTheFailingCountInItsError)
{
    Json json = importResult();
    // The count already there stays valid and true is not a number, so the new entry is the one
    // place the error can name.
    json["report"]["unparseable_by_reason"]["too_large"] = true;
    auto result = decodeRecord<ImportJobResult>(json.dump());
    ASSERT_FALSE(result.has_value());
    // Only the dotted path from the root is looked for, which leaves the wording around it free to
    // change.
    EXPECT_NE(result.error().description().find("report.unparseable_by_reason.too_large"), std::string::npos)
        << result.error().description();
}

// Here deep is a plain flag and not an optional: left at false it is still written, unlike the
// unset upload of an import request.
TEST(VerifyRecords, RequestAlwaysWritesBothKeys)
{
    EXPECT_EQ(text(VerifyRequest{.accountId = 6}), R"({"account_id":6,"deep":false})");
    EXPECT_EQ(text(VerifyRequest{.accountId = 6, .deep = true}), R"({"account_id":6,"deep":true})");
}

TEST(VerifyRecords, ReadsTheReplyAndTheResult)
{
    auto started = decodeRecord<VerifyStarted>(R"({"account_id":6,"deep":false,"job_id":3,"kind":"verify"})");
    ASSERT_TRUE(started.has_value());
    // deep is not named, so its default has to match the false in the reply.
    EXPECT_EQ(*started, (VerifyStarted{.jobId = 3, .accountId = 6}));

    // The nested store object is extra: the expected record has no counterpart for it and the loop
    // below does not list it as required. An aborted run still reads as a normal result.
    const Json result = Json::parse(
        R"({"account_id":6,"discrepancies":2,"consistent":false,"aborted":true,"store":{"deep":false}})");
    auto verified = decodeRecord<VerifyResult>(result.dump());
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(*verified, (VerifyResult{.accountId = 6, .discrepancies = 2, .consistent = false, .aborted = true}));
    for (const char *key : {"account_id", "discrepancies", "consistent", "aborted"}) {
        Json without = result;
        without.erase(key);
        EXPECT_FALSE(decodeRecord<VerifyResult>(without.dump()).has_value()) << key;
    }
}

} // namespace
} // namespace tolm
