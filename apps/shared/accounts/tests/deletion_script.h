// Engine replies for the deletion models' tests: the started records, status
// replies listing one deletion job, and its reports.
#pragma once

#include "bridge/engine_request.h"
#include "bridge/tests/fake_transport.h"
#include "index/dashboard.h"
#include "jobs/engine_factory.h"
#include "jobs/job_follower.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "scripted_engine.h"

namespace tolm::test {

using namespace std::chrono_literals;

// Builds the JSON the engine would send and wraps it as transport replies, so a test can script a
// whole deletion from its start to its report. Account 7 is fixed throughout and matches
// account(), while job and sink ids are passed in and have to be kept the same across one script.
// The timing has no pauses but keeps five read tries, so running out of them takes five failed
// reads and no waiting.
inline constexpr JobFollower::Timing kQuick{.pollInterval = 0ms, .readTries = 5, .retryPause = 0ms};

inline EngineResponse reply(const std::string &json) { return EngineResponse::ok(SecretText(json)); }

inline EngineResponse refused(std::int32_t code, const std::string &message,
                              std::optional<std::string> reason = std::nullopt)
{
    return EngineResponse::failure(TolmError(code, message, std::move(reason)));
}

// The result and the error are inserted as raw JSON: an object, or null without quotes. The kind
// and the state get their quotes here.
inline std::string jobJson(std::int64_t id, const std::string &kind, const std::string &state,
                           const std::string &result = "null", const std::string &error = "null")
{
    return R"({"job_id":)" + std::to_string(id) + R"(,"kind":")" + kind + R"(","account_id":7,"state":")" + state +
           R"(","started_at":"2026-12-17T10:00:00Z","finished_at":null,"result":)" + result + R"(,"error":)" + error +
           "}";
}

// Without jobs the list is empty, which is how a test shows that the engine no longer knows a job.
inline EngineResponse statusWith(const std::vector<std::string> &jobs)
{
    std::string list;
    // The comma goes before each entry but the first, so one job gives no comma and two give one.
    for (const auto &j : jobs)
        list += (list.empty() ? "" : ",") + j;
    return reply(R"({"initialized":true,"version":"0.1.0","sqlite_version":"3","data_dir":null,)"
                 R"("index_path":null,"keychain":null,"busy":false,"jobs":[)" +
                 list + R"(],"last_error":null})");
}

// The error is raw JSON, so a text must bring its own quotes, as in R"("timeout")". Status and
// counts are not checked against each other, which allows ok with 1 left.
inline std::string sinkOutcome(std::int64_t sink, const std::string &status, std::int64_t deleted, std::int64_t left,
                               const std::string &error = "null")
{
    return R"({"sink_id":)" + std::to_string(sink) + R"(,"status":")" + status + R"(","deleted":)" +
           std::to_string(deleted) + R"(,"left":)" + std::to_string(left) +
           R"(,"versioning":"disabled","object_lock":false,"versions_remain":false,"manifest_rewritten":true,"error":)" +
           error + "}";
}

// The 3 messages and 3000 bytes are those of account(); the sinks are finished objects from
// sinkOutcome.
inline std::string deletionReport(bool complete, bool fromDestinations, const std::vector<std::string> &sinks = {})
{
    std::string list;
    for (const auto &s : sinks)
        list += (list.empty() ? "" : ",") + s;
    return R"({"account_id":7,"complete":)" + std::string(complete ? "true" : "false") + R"(,"from_destinations":)" +
           (fromDestinations ? "true" : "false") +
           R"(,"messages":3,"bytes":3000,"local_files":4,"local_bytes":5000,"sinks":[)" + list + "]}";
}

inline EngineResponse readFailure() { return refused(12, "no answer from the agent"); }

// The slug is not set, so this record suits models that need only the id and the names.
inline AccountRecord account(std::string label = "Work", std::string username = "ann@example.org")
{
    AccountRecord record;
    record.id = 7;
    record.label = std::move(label);
    record.username = std::move(username);
    record.provider = "imap";
    record.enabled = true;
    record.messages = 3;
    record.bytes = 3000;
    return record;
}

} // namespace tolm::test
