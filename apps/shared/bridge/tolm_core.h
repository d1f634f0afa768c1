// TolmCore: the frame every call into the in-process engine runs in. The
// engine's exports block their thread, so asynchronous callers hand them to
// a thread pool of the bridge's own (offThread); the synchronous members here
// run on whatever thread calls them. A reply string the engine hands out is
// copied into a SecretText and freed (the engine wipes it) exactly once; a
// failing status becomes a TolmError with the engine's message and reason.
//
// Threads: everything here may be called from any thread. offThread and
// perform return at once; the other members block for the export's duration
// and must not run on the GUI thread.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/account_records.h"
#include "bridge/destination_records.h"
#include "bridge/engine_request.h"
#include "bridge/engine_status.h"
#include "bridge/import_records.h"
#include "bridge/message_view.h"
#include "bridge/restore_records.h"
#include "bridge/search_compile.h"
#include "bridge/secret_text.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cstdint>
#include <vector>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace tolm {

class JsonIn;

class TolmCore {
public:
    TolmCore() = delete;

    // One export call: it passes `reply` as the export's out parameter and
    // returns the export's status.
    using ExportCall = std::function<std::int32_t(char **reply)>;
    // What releases a reply string (tolm_free_string; tests count calls).
    using FreeString = void (*)(char *);

    // The bridge's pool for engine calls: created on first use, never the
    // process's global pool, never released. Its work items run on threads
    // named "tolm-core".
    static QThreadPool &pool();

    // What a program's main() returns once the pool's calls have ended. A
    // call still running after `limit` (a server that has not answered)
    // would run on into the libraries that the process's exit takes down
    // (OpenSSL's cleanup among them): the process then ends with `status`
    // at once, without its exit handlers.
    static int exitWhenCallsEnd(int status, std::chrono::milliseconds limit);

    // Runs `work` as one item on the pool. The future finishes exactly once,
    // with whatever `work` returns (failures travel inside the result).
    template <typename Work>
    static auto offThread(Work &&work) -> QFuture<std::invoke_result_t<std::decay_t<Work> &>>
    {
        return QtConcurrent::run(&pool(), [work = std::forward<Work>(work)]() mutable {
            nameWorkerThread();
            return work();
        });
    }

    // Calls an export that has a reply slot. Status 0: the reply text (empty
    // when the engine wrote none). Otherwise a TolmError with the status and
    // the message and reason of the reply's error envelope, or "error <N>"
    // when the reply is not a readable envelope.
    static Result<SecretText> callOut(const ExportCall &body);
    static Result<SecretText> callOut(const ExportCall &body, FreeString freeString);

    // callOut, with any invalid UTF-8 in the reply replaced by U+FFFD.
    static Result<SecretText> callOutString(const ExportCall &body);
    static Result<SecretText> callOutString(const ExportCall &body, FreeString freeString);

    // Turns the status of a status-only export into a result. A failure takes
    // the engine's last error only when that error is the failed call's own
    // (its function is `exportName`, such as "tolm_account_update", and its
    // code is `status`): another thread's failure may have replaced it in the
    // meantime. Otherwise the error reads "error <N>" without a reason.
    static Done check(std::int32_t status, std::string_view exportName);
    // The same, reading the status through `statusExport` instead of tolm_status.
    static Done check(std::int32_t status, std::string_view exportName, const ExportCall &statusExport);

    // The engine status, read on this thread.
    static Result<EngineStatus> statusNow();
    static Result<EngineStatus> statusNow(const ExportCall &statusExport);

    // The reply of tolm_status as text, unchanged; on this thread.
    static Result<SecretText> rawStatus();

    // Executes one command against the engine of this process, on this
    // thread. Never fails: every failure comes back as a reply.
    static EngineResponse performNow(const EngineRequest &request);
    // performNow as one work item on the pool; the request is copied first.
    static QFuture<EngineResponse> perform(const EngineRequest &request);

    // --- Typed operations: one per export, each on the pool -------------------

    // How a wait for the engine to stop ended.
    enum class StopOutcome { idle, busy, unknown };

    static QFuture<Done> initialize(std::string dataDirectory, std::optional<std::string> keychainAccessGroup,
                                    std::optional<std::string> logDirectory, std::optional<std::string> logProcess,
                                    std::optional<std::string> logLevel);
    static QFuture<Result<EngineStatus>> status();
    static QFuture<Done> runNow(std::int64_t accountId);
    static QFuture<Done> cancel(std::int64_t accountId);
    // Cancels whatever job runs and reads the status at most `polls` times
    // (at least once) with `pause` between reads, until the engine is idle.
    // A failed read is neither idle nor busy: the next read decides, and the
    // outcome is `unknown` when the last read failed. Never fails itself.
    static QFuture<StopOutcome> cancelAndWait(int polls, std::chrono::milliseconds pause);
    static StopOutcome cancelAndWaitNow(int polls, std::chrono::milliseconds pause);
    static QFuture<Result<AccountAdded>> addAccount(const AccountRequest &request);
    static QFuture<Result<OAuthBegun>> beginOAuth(const OAuthBeginRequest &request);
    static QFuture<Done> updateAccount(const AccountUpdate &update);
    static QFuture<Done> removeAccount(std::int64_t id);
    static QFuture<Done> reauthorize(const ReauthRequest &request);
    static QFuture<Result<SinkAdded>> addSink(const SinkRequest &request);
    static QFuture<Done> removeSink(std::int64_t id);
    static QFuture<Result<RestoreStarted>> restore(const RestoreRequest &request);
    static QFuture<Result<MessageView>> messageView(std::int64_t id);
    static QFuture<Done> exportMessage(std::int64_t id, std::string path);
    static QFuture<Done> exportAttachment(std::int64_t messageId, std::int32_t index, std::string path);
    static QFuture<Result<ImportDiscovery>> discoverImport(std::vector<std::string> paths);
    // On this thread.
    static Result<CompiledSearch> compileSearch(const SearchRequest &request);

private:
    static void nameWorkerThread();
};

} // namespace tolm
