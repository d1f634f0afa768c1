// The engine status record: base fields, the kind → result field table, and
// jobs whose result does not read (kept, marked, never failing the status).
#include "bridge/engine_status.h"
#include "bridge/json_io.h"
#include "index/index_date.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Wraps the given jobs in an otherwise valid status and decodes it from text, so a failure can
// only come from the jobs. It takes any JSON value, which lets a test pass something that is not a
// list.
Result<EngineStatus> statusWith(const nlohmann::json &jobs)
{
    nlohmann::json status = {{"initialized", true}, {"version", "0.1.0"}, {"sqlite_version", "3.49.1"},
                             {"data_dir", "/d"}, {"index_path", "/d/index.sqlite"}, {"keychain", "legacy"},
                             {"busy", false}, {"jobs", jobs}, {"last_error", nullptr}};
    return decodeRecord<EngineStatus>(status.dump());
}

// A finished job with id 7 on account 3, whose keys the tests then overwrite or erase. It has no
// phase key at all, so each job built here also relies on a missing phase being accepted.
nlohmann::json job(const std::string &kind, nlohmann::json result, const std::string &state = "done")
{
    return {{"job_id", 7}, {"kind", kind}, {"account_id", 3}, {"state", state}, {"started_at", "2026-12-17T10:00:00Z"},
            {"finished_at", "2026-12-17T10:01:00Z"}, {"result", std::move(result)}, {"error", nullptr}};
}

TEST(EngineStatus, BeforeInitEverythingOptionalIsAbsent)
{
    // The nullable fields are sent as null rather than left out, and must read as absent, not as
    // empty strings.
    auto status = decodeRecord<EngineStatus>(
        R"({"initialized":false,"version":"0.1.0","sqlite_version":"3.49.1","data_dir":null,"index_path":null,)"
        R"("keychain":null,"busy":false,"jobs":[],"last_error":null})");
    ASSERT_TRUE(status) << status.error().description();
    EXPECT_FALSE(status->initialized);
    EXPECT_FALSE(status->dataDir);
    EXPECT_FALSE(status->indexPath);
    EXPECT_FALSE(status->keychain);
    EXPECT_TRUE(status->jobs.empty());
    EXPECT_FALSE(status->lastError);
}

TEST(EngineStatus, RunningJobHasNoEndPhaseErrorOrResult)
{
    // A null result on a known kind means there is no result yet; it must not be marked as
    // unreadable.
    auto running = job("backup", nullptr, "running");
    running["finished_at"] = nullptr;
    auto status = statusWith(nlohmann::json::array({running}));
    ASSERT_TRUE(status) << status.error().description();
    const auto &read = status->jobs.at(0);
    EXPECT_TRUE(read.isRunning());
    EXPECT_FALSE(read.finishedAt);
    EXPECT_FALSE(read.phase);
    EXPECT_FALSE(read.error);
    EXPECT_FALSE(read.result);
    EXPECT_FALSE(read.resultUnreadable);
}

TEST(EngineStatus, BackupResultIgnoresExtraKeysAndKeepsAbsentListsAbsent)
{
    // In these brace lists a list made only of pairs headed by a string becomes an object, and
    // other lists become arrays. The extra braces around the account and the sink therefore make
    // lists of one object; dropping a pair changes the JSON.
    auto status = statusWith(nlohmann::json::array({job("backup", {{"accounts", {{{"account_id", 3}, {"run_id", 11}, {"status", "ok"},
                                                            {"new_messages", 5}, {"known_messages", 9},
                                                            {"bytes_down", 100}, {"errors", 0}, {"error", nullptr}}}},
                                             {"sinks", {{{"sink_id", 2}, {"status", "ok"}, {"uploaded", 1}}}}})}));
    ASSERT_TRUE(status) << status.error().description();
    const auto &result = status->jobs.at(0).result;
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->accounts);
    // Only account_id, run_id, status and new_messages are kept; the counters and the null error
    // beside them are ignored.
    EXPECT_EQ(result->accounts->at(0), (EngineStatus::Job::Result::Account{3, 11, "ok", 5}));
    ASSERT_TRUE(result->sinks);
    // The sink has no accounts key, and that must stay distinguishable from an empty list.
    EXPECT_FALSE(result->sinks->at(0).accounts);

    auto noSinks = statusWith(nlohmann::json::array({job("backup", {{"accounts", nlohmann::json::array()}})}));
    ASSERT_TRUE(noSinks);
    EXPECT_FALSE(noSinks->jobs.at(0).result->sinks);
}

TEST(EngineStatus, KindTextChoosesTheResultFieldExactly)
{
    // A complete deletion result, so that its row below tests the choice of field and not the
    // handling of missing keys.
    const nlohmann::json sinkDeletion = {{"sink_id", 2}, {"status", "ok"}, {"deleted", 3}, {"left", 0},
                                         {"versioning", "unsupported"}, {"object_lock", false},
                                         {"versions_remain", false}, {"manifest_rewritten", true}, {"error", nullptr}};
    struct Case {
        const char *kind;
        nlohmann::json result;
        int field;  // 0 none, 1 backup, 2 restore, 3 deletion, 4 import, 5 verify, 6 sink deletion
    };
    // "Backup" carries a result that would read well as a backup, yet the capital letter means no
    // field is chosen. The 42 is not even an object, but under an unknown kind nobody tries to
    // read it, so it is not marked unreadable either.
    const Case cases[] = {
        {"backup", {{"accounts", nlohmann::json::array()}}, 1},
        {"Backup", {{"accounts", nlohmann::json::array()}}, 0},
        {"verify", {{"account_id", 3}, {"discrepancies", 0}, {"consistent", true}, {"aborted", false}}, 5},
        {"delete_from_destination", sinkDeletion, 6},
        {"something_new", 42, 0},
    };
    // Checks all six fields for each row, so a result that also landed in a second field would
    // fail.
    for (const auto &c : cases) {
        auto status = statusWith(nlohmann::json::array({job(c.kind, c.result)}));
        ASSERT_TRUE(status) << c.kind << ": " << status.error().description();
        const auto &read = status->jobs.at(0);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(bool(read.result), c.field == 1) << c.kind;
        EXPECT_EQ(bool(read.restore), c.field == 2) << c.kind;
        EXPECT_EQ(bool(read.deletion), c.field == 3) << c.kind;
        EXPECT_EQ(bool(read.imported), c.field == 4) << c.kind;
        EXPECT_EQ(bool(read.verified), c.field == 5) << c.kind;
        EXPECT_EQ(bool(read.sinkDeletion), c.field == 6) << c.kind;
        EXPECT_FALSE(read.resultUnreadable) << c.kind;
    }
}

TEST(EngineStatus, AnUnreadableResultIsMarkedAndTheOtherJobsStillRead)
{
    auto badVerify = job("verify", {{"account_id", 3}, {"consistent", true}, {"aborted", false}});  // no discrepancies
    badVerify["job_id"] = 8;
    // Has only the sink id and the status, without the counts and flags that a full deletion
    // result carries.
    auto badSink = job("delete_from_destination", {{"sink_id", 2}, {"status", "skipped"}});
    badSink["job_id"] = 9;
    // The good job comes first and the two bad ones follow, each with its own id; all three must
    // survive the decoding.
    auto status = statusWith(nlohmann::json::array({job("backup", {{"accounts", nlohmann::json::array()}}), badVerify, badSink}));
    ASSERT_TRUE(status) << status.error().description();
    ASSERT_EQ(status->jobs.size(), 3u);
    EXPECT_TRUE(status->jobs[0].result);
    EXPECT_FALSE(status->jobs[0].resultUnreadable);
    // The base fields of a marked job stay usable: state and account are still read, and only the
    // typed result is left empty.
    for (int i : {1, 2}) {
        const auto &read = status->jobs[i];
        EXPECT_TRUE(read.resultUnreadable) << read.kind;
        EXPECT_FALSE(read.verified);
        EXPECT_FALSE(read.sinkDeletion);
        EXPECT_EQ(read.state, "done");
        EXPECT_EQ(read.accountId, 3);
    }
}

TEST(EngineStatus, MalformedTopLevelOrJobFieldsFail)
{
    // Contrast with an unreadable result: a missing base field fails the whole status, whether it
    // is at the top level or, like job_id below, in a single job.
    EXPECT_FALSE(decodeRecord<EngineStatus>(R"({"initialized":true})"));
    auto noId = job("backup", nullptr);
    noId.erase("job_id");
    EXPECT_FALSE(statusWith(nlohmann::json::array({noId})));
    // An empty object is not an empty list, so jobs of the wrong type are refused instead of being
    // read as no jobs.
    EXPECT_FALSE(statusWith(nlohmann::json::object()));
}

TEST(EngineStatus, JobFailureBecomesATolmError)
{
    auto failed = job("backup", nullptr, "failed");
    // No reason key is sent, so the converted error must have an absent reason, with code and
    // message carried over unchanged.
    failed["error"] = {{"code", 6}, {"message", "cannot connect to the server: timed out"}};
    auto status = statusWith(nlohmann::json::array({failed}));
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->jobs.at(0).error);
    EXPECT_EQ(status->jobs.at(0).error->error(), TolmError(6, "cannot connect to the server: timed out", std::nullopt));
}

// What the windows read of the job history beyond the index: the newest
// backup that stopped on a full disk (only while it is the newest backup)
// with its start, and the backup that runs now with its start.
TEST(EngineStatus, TheFullDiskStopAndTheRunningBackupOfAHistory)
{
    // Builds one backup entry of a history. The error object is added only when a reason is given,
    // so a "failed" entry without one has a null error. finished_at stays null in each state.
    auto backup = [](std::int64_t id, std::int64_t account, const std::string &state,
                     std::optional<std::string> reason = std::nullopt) {
        nlohmann::json j = {{"job_id", id}, {"kind", "backup"}, {"account_id", account}, {"state", state},
                            {"started_at", "2026-12-17T10:00:00.250+00:00"}, {"finished_at", nullptr},
                            {"result", nullptr}, {"error", nullptr}};
        if (reason)
            j["error"] = {{"code", 7}, {"message", "local storage failure"}, {"reason", *reason}};
        return j;
    };
    auto jobs = [](const nlohmann::json &list) { return statusWith(list)->jobs; };
    const auto full = jobs(nlohmann::json::array({backup(4, 0, "failed", "disk_full")}));
    using Scope = EngineStatus::BackupJobScope;
    // Account 0 is a real scope here and must be returned, not taken for nothing found. The start
    // was sent as 10:00:00.250+00:00 and compares equal to 10:00:00Z, so the fraction of a second
    // is dropped and the zero offset equals Z.
    EXPECT_EQ(EngineStatus::fullDiskStop(full), std::optional(Scope{0, rfc3339("2026-12-17T10:00:00Z")}));
    // A failed backup with another reason is no full-disk stop, although its code is the same 7.
    EXPECT_FALSE(EngineStatus::fullDiskStop(jobs(nlohmann::json::array({backup(4, 2, "failed", "other")}))));
    // The second backup has the higher id and the later place in the list; once it is done, the
    // earlier full disk no longer counts.
    EXPECT_FALSE(EngineStatus::fullDiskStop(
        jobs(nlohmann::json::array({backup(4, 2, "failed", "disk_full"), backup(5, 2, "done")}))))
        << "a later backup ended otherwise";
    // The restore has id 7 against the backup's 4, but only backups compete for being the newest,
    // so the stop on account 2 is still reported.
    EXPECT_EQ(EngineStatus::fullDiskStop(jobs(nlohmann::json::array(
                  {backup(4, 2, "failed", "disk_full"), job("restore", nullptr)}))),
              std::optional(Scope{2, rfc3339("2026-12-17T10:00:00Z")}));

    // A backup that failed is not a running one, even though its finished_at is null: the state
    // decides.
    EXPECT_FALSE(EngineStatus::runningBackup(full));
    const auto running = EngineStatus::runningBackup(jobs(nlohmann::json::array({backup(6, 3, "running")})));
    ASSERT_TRUE(running);
    // The scope is the account id of the running job, and since is its start, again without the
    // fraction.
    EXPECT_EQ(running->scope, 3);
    EXPECT_EQ(running->since, rfc3339("2026-12-17T10:00:00Z"));
}

} // namespace
} // namespace tolm
