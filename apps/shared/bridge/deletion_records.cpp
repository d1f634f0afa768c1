// Writing and reading the deletion records.
#include "bridge/deletion_records.h"

#include "bridge/json_io.h"

#include <array>
#include <utility>

namespace tolm {

namespace {
using Status = DeletionReport::Sink::Status;
// Maps the records of the two deletion jobs to and from JSON, member by member under fixed keys.
// The status words come from one table used in both directions: word() looks up the text for
// writing, statusFromWord() the value for reading. A status added to the enum needs a row here, or
// it would be written as "failed" and its own word would not be read.
constexpr std::array<std::pair<Status, std::string_view>, 4> kStatusWords{{
    {Status::ok, "ok"},
    {Status::refused, "refused"},
    {Status::partial, "partial"},
    {Status::failed, "failed"},
}};
} // namespace

void DeleteBackupRequest::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("from_destinations", fromDestinations);
}

void AccountSinkDeleteRequest::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("sink_id", sinkId);
}

DeleteBackupStarted DeleteBackupStarted::read(const JsonIn &in)
{
    return DeleteBackupStarted{
        .jobId = in.req<std::int64_t>("job_id"),
        .accountId = in.req<std::int64_t>("account_id"),
        .fromDestinations = in.req<bool>("from_destinations"),
    };
}

AccountSinkDeleteStarted AccountSinkDeleteStarted::read(const JsonIn &in)
{
    return AccountSinkDeleteStarted{
        .jobId = in.req<std::int64_t>("job_id"),
        .accountId = in.req<std::int64_t>("account_id"),
        .sinkId = in.req<std::int64_t>("sink_id"),
    };
}

std::string_view DeletionReport::Sink::word(Status status)
{
    for (const auto &[value, text] : kStatusWords) {
        if (value == status)
            return text;
    }
    // Reached only by a value without a row in the table; the four named statuses return from
    // inside the loop.
    return "failed";
}

std::optional<DeletionReport::Sink::Status> DeletionReport::Sink::statusFromWord(std::string_view word)
{
    // The match is exact, so "OK" or an empty word finds no row and gives nothing.
    for (const auto &[value, text] : kStatusWords) {
        if (text == word)
            return value;
    }
    return std::nullopt;
}

void DeletionReport::Sink::write(JsonOut &out) const
{
    out.put("sink_id", sinkId);
    // Any word from the table is one that read() accepts, so a sink written here reads back with
    // the same status.
    out.put("status", std::string(word(status)));
    out.put("deleted", deleted);
    out.put("left", left);
    out.put("versioning", versioning);
    out.put("object_lock", objectLock);
    out.put("versions_remain", versionsRemain);
    out.put("manifest_rewritten", manifestRewritten);
    out.put("error", error);
}

DeletionReport::Sink DeletionReport::Sink::read(const JsonIn &in)
{
    // The status is read as text and converted before the record is built, so that an unknown word
    // can be reported under its key together with the word itself.
    const auto statusWord = in.req<std::string>("status");
    const auto status = statusFromWord(statusWord);
    if (!status)
        in.fail("status", "unknown status " + statusWord);
    // The dereference of status relies on fail() not returning for an unknown word. Only "error"
    // is read as optional; the other keys are required.
    return Sink{
        .sinkId = in.req<std::int64_t>("sink_id"),
        .status = *status,
        .deleted = in.req<std::int64_t>("deleted"),
        .left = in.req<std::int64_t>("left"),
        .versioning = in.req<std::string>("versioning"),
        .objectLock = in.req<bool>("object_lock"),
        .versionsRemain = in.req<bool>("versions_remain"),
        .manifestRewritten = in.req<bool>("manifest_rewritten"),
        .error = in.opt<std::string>("error"),
    };
}

void DeletionReport::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("complete", complete);
    out.put("from_destinations", fromDestinations);
    out.put("messages", messages);
    out.put("bytes", bytes);
    out.put("local_files", localFiles);
    out.put("local_bytes", localBytes);
    out.put("sinks", sinks);
}

DeletionReport DeletionReport::read(const JsonIn &in)
{
    // These are the same keys that write() puts out, so a key renamed in one place must be renamed
    // in the other.
    return DeletionReport{
        .accountId = in.req<std::int64_t>("account_id"),
        .complete = in.req<bool>("complete"),
        .fromDestinations = in.req<bool>("from_destinations"),
        .messages = in.req<std::int64_t>("messages"),
        .bytes = in.req<std::int64_t>("bytes"),
        .localFiles = in.req<std::int64_t>("local_files"),
        .localBytes = in.req<std::int64_t>("local_bytes"),
        .sinks = in.req<std::vector<Sink>>("sinks"),
    };
}

} // namespace tolm
