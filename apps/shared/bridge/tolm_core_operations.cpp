// The typed operations of the in-process engine: each encodes its record,
// calls one export on the bridge's pool and reads the reply into a record.
#include "bridge/tolm_core.h"

#include "bridge/json_io.h"

#include <tolm/tolm.h>

#include <thread>

namespace tolm {

namespace {

// Calls an export with a reply slot and reads its reply as T.
template <typename T, typename Call>
Result<T> replyRecord(Call &&call)
{
    // The call writes into a reply slot that callOut supplies. A failed call returns its error
    // here and nothing is decoded.
    auto reply = TolmCore::callOut(std::forward<Call>(call));
    if (!reply)
        return std::unexpected(reply.error());
    // T is read while the local reply still holds the text behind view(), so the view must not be
    // used after this function returns.
    return decodeRecord<T>(reply->view());
}

// The optional settings of initialize. The data directory is not among them: it goes to tolm_init
// as an argument of its own.
struct InitRecord {
    std::optional<std::string> keychainAccessGroup;
    std::optional<std::string> logDirectory;
    std::optional<std::string> logProcess;
    std::optional<std::string> logLevel;

    void write(JsonOut &out) const
    {
        out.put("keychain_access_group", keychainAccessGroup);
        out.put("log_dir", logDirectory);
        // A process name means nothing without a log folder.
        if (logDirectory)
            out.put("log_process", logProcess);
        out.put("log_level", logLevel);
    }
};

// Wraps the bare list in a record under the key "paths", so that discoverImport can encode it like
// the other requests.
struct PathsRecord {
    std::vector<std::string> paths;
    void write(JsonOut &out) const { out.put("paths", paths); }
};

} // namespace

QFuture<Done> TolmCore::initialize(std::string dataDirectory, std::optional<std::string> keychainAccessGroup,
                                   std::optional<std::string> logDirectory, std::optional<std::string> logProcess,
                                   std::optional<std::string> logLevel)
{
    // Encoding happens on the calling thread, before any work is handed over. A failure is kept in
    // `record` and comes out through the future, so callers have a single place to look for
    // errors.
    auto record = encodeRecord(InitRecord{std::move(keychainAccessGroup), std::move(logDirectory),
                                          std::move(logProcess), std::move(logLevel)});
    // The lambda owns both strings. The c_str() pointers given to tolm_init therefore stay valid
    // for the whole call, even though initialize has long returned.
    return offThread([record = std::move(record), dataDirectory = std::move(dataDirectory)]() -> Done {
        if (!record)
            return std::unexpected(record.error());
        return check(tolm_init(dataDirectory.c_str(), record->c_str()), "tolm_init");
    });
}

QFuture<Result<EngineStatus>> TolmCore::status()
{
    return offThread([] { return statusNow(); });
}

QFuture<Done> TolmCore::runNow(std::int64_t accountId)
{
    return offThread([accountId] { return check(tolm_run_now(accountId), "tolm_run_now"); });
}

QFuture<Done> TolmCore::cancel(std::int64_t accountId)
{
    return offThread([accountId] { return check(tolm_cancel(accountId), "tolm_cancel"); });
}

// Asks for a cancel, then reads the status until the engine is idle or the reads run out. It
// blocks the calling thread: with polls 3 and a pause of 100 ms it makes up to three reads with
// two pauses, 200 ms of sleep in all.
TolmCore::StopOutcome TolmCore::cancelAndWaitNow(int polls, std::chrono::milliseconds pause)
{
    // "no job is running" and every other refusal are no reason not to wait:
    // a job may have started since.
    (void)check(tolm_cancel(0), "tolm_cancel");
    // Zero or a negative count still gives one read, so the outcome rests on at least one look at
    // the engine.
    const int reads = std::max(polls, 1);
    StopOutcome outcome = StopOutcome::unknown;
    for (int attempt = 0; attempt < reads; ++attempt) {
        auto now = statusNow();
        // Only a status that was read successfully and is not busy ends the loop early. A failed
        // read is not taken for idle.
        if (now && !now->busy)
            return StopOutcome::idle;
        // The last read decides. Busy followed by a failed read ends as unknown, and a failed read
        // followed by busy ends as busy.
        outcome = now ? StopOutcome::busy : StopOutcome::unknown;
        // Compares with polls, not reads, and skips the pause after the last read. With polls 1 or
        // less the test is false at once, so there is no sleep at all.
        if (attempt + 1 < polls)
            std::this_thread::sleep_for(pause);
    }
    return outcome;
}

QFuture<TolmCore::StopOutcome> TolmCore::cancelAndWait(int polls, std::chrono::milliseconds pause)
{
    // The sleeps take place in the work handed to offThread, so the caller gets its future without
    // waiting for them.
    return offThread([polls, pause] { return cancelAndWaitNow(polls, pause); });
}

QFuture<Result<AccountAdded>> TolmCore::addAccount(const AccountRequest &request)
{
    // The capture encodes the request before addAccount returns. The lambda then holds only the
    // JSON text and never the `request` reference, which may be gone by the time it runs. The
    // other operations that take a request follow the same pattern.
    return offThread([json = encodeRecord(request)]() -> Result<AccountAdded> {
        if (!json)
            return std::unexpected(json.error());
        // Capturing by reference is enough here, because the export is called and its reply
        // decoded before replyRecord returns.
        return replyRecord<AccountAdded>([&](char **reply) { return tolm_account_add(json->c_str(), reply); });
    });
}

QFuture<Result<OAuthBegun>> TolmCore::beginOAuth(const OAuthBeginRequest &request)
{
    return offThread([json = encodeRecord(request)]() -> Result<OAuthBegun> {
        if (!json)
            return std::unexpected(json.error());
        return replyRecord<OAuthBegun>([&](char **reply) { return tolm_oauth_begin(json->c_str(), reply); });
    });
}

QFuture<Done> TolmCore::updateAccount(const AccountUpdate &update)
{
    return offThread([json = encodeRecord(update)]() -> Done {
        if (!json)
            return std::unexpected(json.error());
        // This export has no reply slot, so success or failure comes from the returned status
        // through check.
        return check(tolm_account_update(json->c_str()), "tolm_account_update");
    });
}

QFuture<Done> TolmCore::removeAccount(std::int64_t id)
{
    return offThread([id] { return check(tolm_account_remove(id), "tolm_account_remove"); });
}

QFuture<Done> TolmCore::reauthorize(const ReauthRequest &request)
{
    return offThread([json = encodeRecord(request)]() -> Done {
        if (!json)
            return std::unexpected(json.error());
        // The reply path, so a failure carries the envelope; the reply itself is dropped.
        auto reply = callOut([&](char **out) { return tolm_account_reauth(json->c_str(), out); });
        if (!reply)
            return std::unexpected(reply.error());
        return {};
    });
}

QFuture<Result<SinkAdded>> TolmCore::addSink(const SinkRequest &request)
{
    return offThread([json = encodeRecord(request)]() -> Result<SinkAdded> {
        if (!json)
            return std::unexpected(json.error());
        return replyRecord<SinkAdded>([&](char **reply) { return tolm_sink_add(json->c_str(), reply); });
    });
}

QFuture<Done> TolmCore::removeSink(std::int64_t id)
{
    return offThread([id] { return check(tolm_sink_remove(id), "tolm_sink_remove"); });
}

QFuture<Result<RestoreStarted>> TolmCore::restore(const RestoreRequest &request)
{
    return offThread([json = encodeRecord(request)]() -> Result<RestoreStarted> {
        if (!json)
            return std::unexpected(json.error());
        return replyRecord<RestoreStarted>([&](char **reply) { return tolm_restore(json->c_str(), reply); });
    });
}

QFuture<Result<MessageView>> TolmCore::messageView(std::int64_t id)
{
    // A plain id needs no encoding, so there is no early error branch: a failure comes from the
    // call or from decoding its reply.
    return offThread([id] {
        return replyRecord<MessageView>([id](char **reply) { return tolm_message_view(id, reply); });
    });
}

QFuture<Done> TolmCore::exportMessage(std::int64_t id, std::string path)
{
    // The path is moved into the lambda because the export receives only a raw pointer, which must
    // stay valid until the call ends.
    return offThread([id, path = std::move(path)] {
        return check(tolm_export_message(id, path.c_str()), "tolm_export_message");
    });
}

QFuture<Done> TolmCore::exportAttachment(std::int64_t messageId, std::int32_t index, std::string path)
{
    return offThread([messageId, index, path = std::move(path)] {
        return check(tolm_export_attachment(messageId, index, path.c_str()), "tolm_export_attachment");
    });
}

QFuture<Result<ImportDiscovery>> TolmCore::discoverImport(std::vector<std::string> paths)
{
    // The temporary PathsRecord is gone once the capture is built. Only the encoded text, or the
    // encoding error, travels with the lambda.
    return offThread([json = encodeRecord(PathsRecord{std::move(paths)})]() -> Result<ImportDiscovery> {
        if (!json)
            return std::unexpected(json.error());
        return replyRecord<ImportDiscovery>([&](char **reply) { return tolm_import_discover(json->c_str(), reply); });
    });
}

// Unlike the operations that return a future, this one runs on the calling thread and hands back
// its result directly, so the caller waits for the engine.
Result<CompiledSearch> TolmCore::compileSearch(const SearchRequest &request)
{
    // SearchInput wraps the request only for encoding; the caller's request is left unchanged.
    auto json = encodeRecord(SearchInput(request));
    if (!json)
        return std::unexpected(json.error());
    auto reply = callOut([&](char **out) { return tolm_search_compile(json->c_str(), out); });
    if (!reply)
        return std::unexpected(reply.error());
    auto compiled = CompiledSearch::fromJson(reply->view());
    // The seal is made from the whereSQL just parsed, and only when parsing succeeded, since a
    // failed result holds no record to write to. Code that changes whereSQL afterwards would leave
    // a seal made from the earlier text.
    if (compiled)
        compiled->seal = CompilerSeal(compiled->whereSQL);
    return compiled;
}

} // namespace tolm
