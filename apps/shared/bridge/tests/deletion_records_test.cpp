// The deletion records: the two requests, the started replies and the job
// reports with their status words.
#include "bridge/deletion_records.h"
#include "bridge/json_io.h"

#include "records_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using testing::written;
using Status = DeletionReport::Sink::Status;

// The same sink as partialSink(), with its keys in the order they are written, so it serves both
// as input and as expected output.
constexpr const char *kSinkJson = R"({"sink_id":4,"status":"partial","deleted":10,"left":2,"versioning":"enabled",)"
                                  R"("object_lock":false,"versions_remain":true,"manifest_rewritten":false,"error":"denied"})";

DeletionReport::Sink partialSink()
{
    // Positional: object_lock, versions_remain and manifest_rewritten are three neighbouring
    // flags, and deleted and left two neighbouring numbers, so reordering them in the struct would
    // still compile. The comparison with kSinkJson is what shows it.
    return {4, Status::partial, 10, 2, "enabled", false, true, false, "denied"};
}

TEST(DeletionRecords, RequestsWriteEveryKeyAlsoWhenFalse)
{
    // A false flag is written out, unlike an absent error in a sink report, which loses its key.
    EXPECT_EQ(written(DeleteBackupRequest{3, false}), R"({"account_id":3,"from_destinations":false})");
    EXPECT_EQ(written(DeleteBackupRequest{3, true}), R"({"account_id":3,"from_destinations":true})");
    EXPECT_EQ(written(AccountSinkDeleteRequest{3, 4}), R"({"account_id":3,"sink_id":4})");
}

TEST(DeletionRecords, StartedRepliesIgnoreTheJobKind)
{
    // job_id is the third key here but the first member of the record: values are found by key,
    // not by position.
    auto backup = decodeRecord<DeleteBackupStarted>(
        R"({"account_id":3,"from_destinations":true,"job_id":9,"kind":"delete_backup"})");
    ASSERT_TRUE(backup.has_value()) << backup.error().description();
    EXPECT_EQ(*backup, (DeleteBackupStarted{9, 3, true}));

    auto sink = decodeRecord<AccountSinkDeleteStarted>(
        R"({"account_id":3,"job_id":9,"kind":"delete_from_destination","sink_id":4})");
    ASSERT_TRUE(sink.has_value()) << sink.error().description();
    EXPECT_EQ(*sink, (AccountSinkDeleteStarted{9, 3, 4}));

    // Each row decodes both reply types with the same key left out, so one expected message serves
    // both. The decoding happens while the table is built; the loop just looks at the results.
    const struct {
        Result<DeleteBackupStarted> backup;
        Result<AccountSinkDeleteStarted> sink;
        const char *error;
    } failures[] = {
        {decodeRecord<DeleteBackupStarted>(R"({"account_id":3,"from_destinations":true})"),
         decodeRecord<AccountSinkDeleteStarted>(R"({"account_id":3,"sink_id":4})"), "job_id: missing"},
        {decodeRecord<DeleteBackupStarted>(R"({"job_id":9,"from_destinations":true})"),
         decodeRecord<AccountSinkDeleteStarted>(R"({"job_id":9,"sink_id":4})"), "account_id: missing"},
    };
    for (const auto &f : failures) {
        ASSERT_FALSE(f.backup.has_value());
        ASSERT_FALSE(f.sink.has_value());
        EXPECT_EQ(f.backup.error().description(), std::string("unreadable engine reply: ") + f.error);
        EXPECT_EQ(f.sink.error().description(), std::string("unreadable engine reply: ") + f.error);
    }
    // Here it is enough that reading fails: a text where a flag belongs, and below it a missing
    // sink_id.
    EXPECT_FALSE(decodeRecord<DeleteBackupStarted>(R"({"job_id":9,"account_id":3,"from_destinations":"yes"})"));
    EXPECT_FALSE(decodeRecord<AccountSinkDeleteStarted>(R"({"job_id":9,"account_id":3})"));
}

TEST(DeletionRecords, SinkStatusWordsAreTheFourAndNoOther)
{
    // An empty status marks a word that has to be refused. The match is exact, so "OK" fails
    // although "ok" is known.
    const struct {
        const char *word;
        std::optional<Status> status;
    } cases[] = {
        {"ok", Status::ok},       {"refused", Status::refused}, {"partial", Status::partial},
        {"failed", Status::failed}, {"skipped", std::nullopt},  {"OK", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        // The word goes into the JSON unescaped, so a new row must not contain a quote or a
        // backslash, or the test would fail on broken JSON and not on the status.
        const std::string json = R"({"sink_id":4,"status":")" + std::string(c.word) +
                                 R"(","deleted":0,"left":0,"versioning":"unknown","object_lock":false,)"
                                 R"("versions_remain":false,"manifest_rewritten":false})";
        auto sink = decodeRecord<DeletionReport::Sink>(json);
        if (!c.status) {
            ASSERT_FALSE(sink.has_value()) << c.word;
            EXPECT_EQ(sink.error().description(), "unreadable engine reply: status: unknown status " + std::string(c.word));
            // c.status is empty here, so the checks below, which dereference it, must be skipped.
            continue;
        }
        ASSERT_TRUE(sink.has_value()) << c.word << ": " << sink.error().description();
        EXPECT_EQ(sink->status, *c.status);
        // Checks the way back as well: the status must give the same word it was read from.
        EXPECT_EQ(DeletionReport::Sink::word(*c.status), c.word);
    }
    EXPECT_FALSE(decodeRecord<DeletionReport::Sink>(
        R"({"sink_id":4,"status":1,"deleted":0,"left":0,"versioning":"unknown","object_lock":false,)"
        R"("versions_remain":false,"manifest_rewritten":false})"));
}

TEST(DeletionRecords, SinkWithoutAnErrorReadsAndWritesWithoutIt)
{
    auto sink = decodeRecord<DeletionReport::Sink>(
        R"({"sink_id":4,"status":"ok","deleted":3,"left":0,"versioning":"unsupported","object_lock":false,)"
        R"("versions_remain":false,"manifest_rewritten":true,"error":null})");
    ASSERT_TRUE(sink.has_value()) << sink.error().description();
    // A null error reads as no error, and writing then drops the key instead of giving null.
    EXPECT_EQ(sink->error, std::nullopt);
    EXPECT_EQ(written(*sink), R"({"sink_id":4,"status":"ok","deleted":3,"left":0,"versioning":"unsupported",)"
                              R"("object_lock":false,"versions_remain":false,"manifest_rewritten":true})");

    // With an error every one of the nine keys is written, and reads back.
    EXPECT_EQ(written(partialSink()), kSinkJson);
    auto back = decodeRecord<DeletionReport::Sink>(kSinkJson);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, partialSink());
}

TEST(DeletionRecords, SinkNeedsEveryKeyButTheError)
{
    const auto full = nlohmann::json::parse(kSinkJson);
    for (const auto &[key, value] : full.items()) {
        if (key == "error")
            continue;
        // A fresh copy for each key: erasing from `full` would disturb the loop over it, and each
        // record tried has to lack one key only.
        auto without = full;
        without.erase(key);
        auto sink = decodeRecord<DeletionReport::Sink>(without.dump());
        ASSERT_FALSE(sink.has_value()) << key;
        EXPECT_EQ(sink.error().description(), "unreadable engine reply: " + key + ": missing");
    }
}

TEST(DeletionRecords, ReportReadsItsSinksAndNeedsEveryKey)
{
    const std::string json = R"({"account_id":3,"complete":false,"from_destinations":true,"messages":120,)"
                             R"("bytes":4096,"local_files":7,"local_bytes":2048,"sinks":[)" +
                             std::string(kSinkJson) + "]}";
    auto report = decodeRecord<DeletionReport>(json);
    ASSERT_TRUE(report.has_value()) << report.error().description();
    // Messages, bytes, local files and local bytes are four neighbouring numbers, all different
    // (120, 4096, 7, 2048), so a mix-up between two of them shows in the comparison.
    const DeletionReport expected{3, false, true, 120, 4096, 7, 2048, {partialSink()}};
    EXPECT_EQ(*report, expected);
    EXPECT_EQ(written(expected), json);

    auto none = decodeRecord<DeletionReport>(
        R"({"account_id":3,"complete":true,"from_destinations":false,"messages":0,"bytes":0,"local_files":0,)"
        R"("local_bytes":0,"sinks":[]})");
    ASSERT_TRUE(none.has_value());
    // An empty list is valid, but the key itself must be there, as the loop below checks.
    EXPECT_TRUE(none->sinks.empty());

    const auto full = nlohmann::json::parse(json);
    // Unlike the sink, the report has no optional key, so none is passed over.
    for (const auto &[key, value] : full.items()) {
        auto without = full;
        without.erase(key);
        auto partial = decodeRecord<DeletionReport>(without.dump());
        ASSERT_FALSE(partial.has_value()) << key;
        EXPECT_EQ(partial.error().description(), "unreadable engine reply: " + key + ": missing");
    }
    auto badSink = full;
    // One unreadable sink makes the whole report fail. The message carries the path to the value,
    // with the index counted from zero.
    badSink["sinks"][0]["status"] = "skipped";
    auto refused = decodeRecord<DeletionReport>(badSink.dump());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "unreadable engine reply: sinks[0].status: unknown status skipped");
}

} // namespace
} // namespace tolm
