// The engine call frame: the bridge's thread pool, reply strings copied and
// freed, failures turned into TolmError, and the in-process dispatch of one
// command to one export.
#include "bridge/tolm_core.h"

#include "bridge/json_io.h"

#include <tolm/tolm.h>

#include <QThreadPool>

#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace tolm {

namespace {

// Exports can block for minutes (an IMAP server that stops answering), so
// the pool is large enough that status reads and cancels never queue behind
// slow calls.
constexpr int engineThreads = 32;

// The fallback message wherever the engine's own is unavailable; a negative status keeps its sign,
// as in "error -3".
std::string errorText(std::int32_t status)
{
    return "error " + std::to_string(status);
}

// {"error":{"code":…,"message":…,"reason":…}}: what a failing export writes
// into its reply slot. Its own "code" must be there for the envelope to read,
// but the call's status is what the error carries.
struct ErrorEnvelope {
    struct Error {
        std::int32_t code = 0;
        std::string message;
        std::optional<std::string> reason;

        static Error read(const JsonIn &in)
        {
            // A missing or mistyped code or message fails the whole read, while reason may be
            // absent.
            return Error{in.req<std::int32_t>("code"), in.req<std::string>("message"), in.opt<std::string>("reason")};
        }
    };
    Error error;

    static ErrorEnvelope read(const JsonIn &in) { return ErrorEnvelope{in.req<Error>("error")}; }
};

// Decodes the envelope from the bridge's copy of the reply. Whatever makes it unreadable, such as
// empty text, non-JSON or a missing field, leads to the same bare error, so a failing status is
// never lost behind a decode failure.
TolmError errorOfReply(std::int32_t status, const SecretText &reply)
{
    auto envelope = decodeRecord<ErrorEnvelope>(reply.view());
    if (!envelope)
        return TolmError(status, errorText(status), std::nullopt);
    return TolmError(status, std::move(envelope->error.message), std::move(envelope->error.reason));
}

// Frees the engine's reply string once, whatever happens after the call.
class ReplySlot {
public:
    explicit ReplySlot(TolmCore::FreeString release) : m_release(release) {}
    // Runs on a throw from the call or from copy() as well. It also calls the release function
    // when the export wrote nothing, so that function must accept null.
    ~ReplySlot() { m_release(m_text); }
    // A copied slot would free the same pointer a second time.
    ReplySlot(const ReplySlot &) = delete;
    ReplySlot &operator=(const ReplySlot &) = delete;

    // The export writes its pointer straight into m_text, so the address is valid only while the
    // slot lives.
    char **address() { return &m_text; }
    SecretText copy() const
    {
        // Building a std::string from a null pointer is undefined, so an unwritten slot becomes
        // empty text here.
        std::string bytes = m_text ? std::string(m_text) : std::string();
        SecretText copied(std::move(bytes));
        // Moving a short string copies its characters out of the object's own buffer and can leave
        // them behind, so the moved-from string is wiped too.
        wipe(bytes);
        return copied;
    }

private:
    char *m_text = nullptr;
    TolmCore::FreeString m_release;
};

// Walks UTF-8 text and returns whether anything in it was ill-formed. With
// `repaired`, appends the text to it with a U+FFFD in place of each maximal
// ill-formed subpart.
bool scanUtf8(std::string_view text, std::string *repaired)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    bool broken = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            if (repaired)
                repaired->append(text.substr(start, 1));
            continue;
        }
        // Stays 0 for the bytes 80 to C1 and F5 to FF, which cannot start a character; such a byte
        // is replaced on its own.
        int needed = 0;
        // The range allowed for the next byte. Some leads narrow it for the second byte only: E0
        // and F0 raise the lower bound to rule out overlong forms, ED stops at 9F to rule out
        // surrogates, and F4 stops at 8F to stay within U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        int seen = 0;
        while (seen < needed && i < text.size()) {
            const auto next = static_cast<unsigned char>(text[i]);
            // The offending byte is not consumed, so the outer loop reads it again as a lead. For
            // E0 80 80, the first 80 is below A0: E0 is replaced alone, then each 80 by itself,
            // three replacements in all.
            if (next < low || next > high)
                break;
            // From the third byte on, the full continuation range applies.
            low = 0x80;
            high = 0xBF;
            ++i;
            ++seen;
        }
        if (needed > 0 && seen == needed) {
            if (repaired)
                repaired->append(text.substr(start, i - start));
        } else {
            // One replacement covers the lead and the continuation bytes accepted so far: F0 9F 98
            // at the end of the text has seen 2 of 3 and becomes a single U+FFFD.
            if (repaired)
                repaired->append(replacement);
            broken = true;
        }
    }
    return broken;
}

using Command = EngineRequest::Command;
// A command's outcome: the reply text of a record call, nothing for a status call.
using Outcome = Result<std::optional<SecretText>>;

// Builds a failure in the bridge itself, without calling an export.
Outcome refuse(std::int32_t code, std::string message)
{
    return std::unexpected(TolmError(code, std::move(message), std::nullopt));
}

// A success always holds a text, even an empty one, which keeps a record call apart from the empty
// optional that doneOf returns for a status call.
Outcome replyOf(Result<SecretText> reply)
{
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return std::optional<SecretText>(std::move(*reply));
}

Outcome doneOf(Done done)
{
    if (!done)
        return std::unexpected(std::move(done.error()));
    return std::optional<SecretText>();
}

using RecordExport = std::int32_t (*)(const char *, char **);

// Runs an export that takes JSON and writes a reply. Without JSON the command is refused with code
// 1 before the engine is entered. The text pointer is borrowed from the request, which works
// because the export returns before this function does.
Outcome recordCall(const EngineRequest &request, RecordExport call)
{
    if (!request.json)
        return refuse(1, std::string(EngineRequest::wireName(request.cmd)) + " needs json");
    const char *text = request.json->c_str();
    return replyOf(TolmCore::callOutString([&](char **reply) { return call(text, reply); }));
}

// Maps a command to its export in one of two ways. Exports with a reply slot go through
// callOutString, which finds the error in the reply; status-only exports go through check, which
// has to look up the last error and therefore needs the export's exact name.
Outcome dispatch(const EngineRequest &request)
{
    const auto name = std::string(EngineRequest::wireName(request.cmd));
    switch (request.cmd) {
    case Command::status:
        return replyOf(TolmCore::rawStatus());
    case Command::runNow:
        // A missing id is passed on as 0 and left to the engine to judge, whereas the remove
        // commands below refuse a missing id themselves.
        return doneOf(TolmCore::check(tolm_run_now(request.id.value_or(0)), "tolm_run_now"));
    case Command::cancel:
        return doneOf(TolmCore::check(tolm_cancel(request.id.value_or(0)), "tolm_cancel"));
    case Command::accountAdd:
        return recordCall(request, tolm_account_add);
    case Command::accountUpdate:
        if (!request.json)
            return refuse(1, name + " needs json");
        // The export runs while the arguments are evaluated, so check reads the last error only
        // after the call has failed.
        return doneOf(TolmCore::check(tolm_account_update(request.json->c_str()), "tolm_account_update"));
    case Command::accountRemove:
        if (!request.id)
            return refuse(1, name + " needs an id");
        return doneOf(TolmCore::check(tolm_account_remove(*request.id), "tolm_account_remove"));
    case Command::accountReauth:
        return recordCall(request, tolm_account_reauth);
    case Command::oauthBegin:
        return recordCall(request, tolm_oauth_begin);
    case Command::sinkAdd:
        return recordCall(request, tolm_sink_add);
    case Command::sinkUpdate:
        return recordCall(request, tolm_sink_update);
    case Command::sinkRemove:
        if (!request.id)
            return refuse(1, name + " needs an id");
        return doneOf(TolmCore::check(tolm_sink_remove(*request.id), "tolm_sink_remove"));
    case Command::restore:
        return recordCall(request, tolm_restore);
    case Command::accountDeleteBackup:
        return recordCall(request, tolm_account_delete_backup);
    case Command::accountSinkDelete:
        return recordCall(request, tolm_account_sink_delete);
    case Command::importMbox:
        return recordCall(request, tolm_import);
    case Command::verify:
        return recordCall(request, tolm_verify);
    case Command::keyStatus:
        return replyOf(TolmCore::callOutString(tolm_key_status));
    case Command::keyCreate:
        return replyOf(TolmCore::callOutString(tolm_key_create));
    case Command::keyConfirmRecovery:
        return recordCall(request, tolm_key_confirm_recovery);
    case Command::ping:
    case Command::notifications:
    case Command::restart:
        return refuse(10, name + " is handled by the agent");
    }
    // Reached only when cmd holds a value that none of the cases names.
    return refuse(12, "internal error");
}

} // namespace

QThreadPool &TolmCore::pool()
{
    // Never released: engine calls may still be running while the process ends.
    static QThreadPool *const enginePool = [] {
        // A static's initializer runs once even when several threads ask for the pool first, so
        // all of them get the same fully configured pool.
        auto *created = new QThreadPool;
        created->setObjectName(QStringLiteral("tolm-core"));
        created->setMaxThreadCount(engineThreads);
        return created;
    }();
    return *enginePool;
}

void TolmCore::nameWorkerThread()
{
    // Qt creates the pool's threads, so offThread names the thread from within each work item;
    // repeating this on a reused thread changes nothing.
    pthread_setname_np(pthread_self(), "tolm-core");
}

int TolmCore::exitWhenCallsEnd(int status, std::chrono::milliseconds limit)
{
    // waitForDone returns true only if the pool ran dry within the limit; the normal exit status
    // then goes back to main().
    if (pool().waitForDone(static_cast<int>(limit.count())))
        return status;
    std::fputs("engine calls still run at the end: the process ends without its exit handlers\n", stderr);
    // _exit does not flush stdio, so buffered output of all open streams is written out first.
    std::fflush(nullptr);
    ::_exit(status);
}

Result<SecretText> TolmCore::callOut(const ExportCall &body)
{
    return callOut(body, tolm_free_string);
}

Result<SecretText> TolmCore::callOut(const ExportCall &body, FreeString freeString)
{
    // Declared outside the inner block so that the copy outlives the slot. The engine's string is
    // already freed when the block ends, before the status is judged and an envelope decoded.
    SecretText reply;
    std::int32_t status = 0;
    {
        ReplySlot slot(freeString);
        status = body(slot.address());
        reply = slot.copy();
    }
    if (status == 0)
        return reply;
    return std::unexpected(errorOfReply(status, reply));
}

Result<SecretText> TolmCore::callOutString(const ExportCall &body)
{
    return callOutString(body, tolm_free_string);
}

Result<SecretText> TolmCore::callOutString(const ExportCall &body, FreeString freeString)
{
    // A failure is returned as it is; only the text of a successful reply is scanned.
    auto reply = callOut(body, freeString);
    if (!reply)
        return reply;
    // The first pass only looks, so well-formed text is returned without making a second copy.
    if (!scanUtf8(reply->view(), nullptr))
        return reply;
    // Room for the worst case up front: a reallocation would leave a copy of
    // the reply behind in freed memory.
    std::string repaired;
    // The factor is the worst case of one bad byte growing into the three bytes of U+FFFD: four FF
    // bytes become twelve.
    repaired.reserve(reply->view().size() * 3);
    scanUtf8(reply->view(), &repaired);
    SecretText text(std::move(repaired));
    wipe(repaired);
    return text;
}

Done TolmCore::check(std::int32_t status, std::string_view exportName)
{
    return check(status, exportName, tolm_status);
}

Done TolmCore::check(std::int32_t status, std::string_view exportName, const ExportCall &statusExport)
{
    if (status == 0)
        return {};
    // A second engine call, made after the failed one, so the last error may already belong to
    // another thread. If this read fails, its own error is dropped and the caller gets the bare
    // text for the original status.
    auto snapshot = statusNow(statusExport);
    if (snapshot && snapshot->lastError) {
        auto &last = *snapshot->lastError;
        if (last.function == exportName && last.code == status)
            return std::unexpected(TolmError(status, std::move(last.message), std::move(last.reason)));
    }
    return std::unexpected(TolmError(status, errorText(status), std::nullopt));
}

Result<EngineStatus> TolmCore::statusNow()
{
    return statusNow(tolm_status);
}

Result<EngineStatus> TolmCore::statusNow(const ExportCall &statusExport)
{
    auto reply = callOut(statusExport);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return decodeRecord<EngineStatus>(reply->view());
}

Result<SecretText> TolmCore::rawStatus()
{
    return callOutString(tolm_status);
}

EngineResponse TolmCore::performNow(const EngineRequest &request)
{
    try {
        auto outcome = dispatch(request);
        if (outcome)
            return EngineResponse::ok(std::move(*outcome));
        // An error that is not an engine error has no TolmError to pass on; it falls through to
        // the same internal error that a caught exception ends in.
        if (const TolmError *error = outcome.error().engine())
            return EngineResponse::failure(*error);
    } catch (...) {
        // Out of memory, most likely; the caller still gets a reply.
    }
    return EngineResponse::failure(TolmError(12, "internal error", std::nullopt));
}

QFuture<EngineResponse> TolmCore::perform(const EngineRequest &request)
{
    // The lambda holds its own copy because the caller's request may be gone by the time a pool
    // thread picks up the item.
    return offThread([request]() { return performNow(request); });
}

} // namespace tolm
