// The typed engine client: requests built from records, replies read back.
#include "bridge/engine_client.h"

#include "bridge/json_io.h"

#include <thread>

namespace tolm {

namespace {

using Command = EngineRequest::Command;

// The request of a command carrying one record as its JSON text.
template <typename Record>
Result<EngineRequest> withRecord(Command command, const Record &record)
{
    // Encoding comes before anything is sent, so a record that cannot be written returns its error
    // here and the transport is not called.
    auto json = encodeRecord(record);
    if (!json)
        return std::unexpected(json.error());
    // The empty second argument is the place where runNow() and cancel() put an account id; a
    // record carries its ids inside the JSON instead.
    return EngineRequest(command, std::nullopt, std::move(*json));
}

Done toDone(const Result<SecretText> &reply)
{
    // Only success or failure is kept; the text of a successful reply is not looked at.
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

template <typename T>
Result<T> toRecord(const Result<SecretText> &reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    // The view points into the reply. Callers pass the temporary from send(), which lives until
    // the end of their return statement, so it outlasts the decoding.
    return decodeRecord<T>(reply->view());
}

} // namespace

EngineClient::EngineClient(std::shared_ptr<EngineTransport> transport) : m_transport(std::move(transport)) {}

EngineClient EngineClient::pinned() const
{
    // The transport is handed the shared pointer to itself along with the call, and the new client
    // holds whatever transport comes back; this client keeps its own.
    return EngineClient(m_transport->pinned(m_transport));
}

Result<SecretText> EngineClient::send(const EngineRequest &request) const
{
    // get() blocks until the transport's future has a result. All the calls of the client go
    // through here, so none of them may run on the GUI thread.
    return m_transport->perform(request).get();
}

template <typename Reply, typename Record>
Result<Reply> EngineClient::sendRecord(EngineRequest::Command command, const Record &record) const
{
    // Encode, send and decode run in this order, and the first failure is returned as it is.
    auto request = withRecord(command, record);
    if (!request)
        return std::unexpected(request.error());
    auto reply = send(*request);
    if (!reply)
        return std::unexpected(reply.error());
    // The choice is made at compile time, so decodeRecord is not instantiated for void.
    if constexpr (std::is_void_v<Reply>)
        return {};
    else
        return decodeRecord<Reply>(reply->view());
}

Result<EngineStatus> EngineClient::status() const
{
    return toRecord<EngineStatus>(send(EngineRequest(Command::status)));
}

Done EngineClient::runNow(std::int64_t accountId) const
{
    return toDone(send(EngineRequest(Command::runNow, accountId)));
}

Done EngineClient::cancel(std::int64_t accountId) const
{
    return toDone(send(EngineRequest(Command::cancel, accountId)));
}

Done EngineClient::removeAccount(std::int64_t id) const
{
    return toDone(send(EngineRequest(Command::accountRemove, id)));
}

Done EngineClient::removeSink(std::int64_t id) const
{
    return toDone(send(EngineRequest(Command::sinkRemove, id)));
}

Done EngineClient::updateAccount(const AccountUpdate &update) const
{
    return sendRecord<void>(Command::accountUpdate, update);
}

Done EngineClient::setAccountEnabled(std::int64_t id, bool enabled) const
{
    // Only the id and the flag are set; the other members of the update keep their defaults.
    AccountUpdate update;
    update.accountId = id;
    update.enabled = enabled;
    return updateAccount(update);
}

Done EngineClient::reauthorize(const ReauthRequest &reauth) const
{
    return sendRecord<void>(Command::accountReauth, reauth);
}

Result<AccountAdded> EngineClient::addAccount(const AccountRequest &account) const
{
    return sendRecord<AccountAdded>(Command::accountAdd, account);
}

Result<OAuthBegun> EngineClient::beginOAuth(const OAuthBeginRequest &begin) const
{
    return sendRecord<OAuthBegun>(Command::oauthBegin, begin);
}

Result<SinkAdded> EngineClient::addSink(const SinkRequest &sink, const std::optional<FolderAccess> &access) const
{
    // The folder's path and bookmark travel on the request beside the JSON, not in the record, so
    // the request is built here and filled in before sending instead of going through
    // sendRecord().
    auto request = withRecord(Command::sinkAdd, sink);
    if (!request)
        return std::unexpected(request.error());
    if (access) {
        request->path = access->path;
        request->bookmark = access->bookmark;
    }
    return toRecord<SinkAdded>(send(*request));
}

Done EngineClient::checkSinkPlace(const SinkRequest &sink, const std::optional<FolderAccess> &access) const
{
    // This is the same command that adds a destination. Only the flag set by checkingOnly() makes
    // it a check, so sending the plain record here would ask for a real add.
    auto request = withRecord(Command::sinkAdd, sink.checkingOnly());
    if (!request)
        return std::unexpected(request.error());
    if (access) {
        request->path = access->path;
        request->bookmark = access->bookmark;
    }
    return toDone(send(*request));
}

Result<std::optional<SinkAdded>> EngineClient::updateSink(const SinkUpdate &update) const
{
    // The reply is decoded only when test is true. An absent or false test gives success with an
    // empty optional, which callers must tell apart from an error.
    auto request = withRecord(Command::sinkUpdate, update);
    if (!request)
        return std::unexpected(request.error());
    auto reply = send(*request);
    if (!reply)
        return std::unexpected(reply.error());
    // Only a new write test describes the destination; otherwise the reply is not read.
    if (!update.test.value_or(false))
        return std::optional<SinkAdded>();
    auto added = decodeRecord<SinkAdded>(reply->view());
    if (!added)
        return std::unexpected(added.error());
    return std::optional<SinkAdded>(std::move(*added));
}

Result<RestoreStarted> EngineClient::restore(const RestoreRequest &restore) const
{
    return sendRecord<RestoreStarted>(Command::restore, restore);
}

Result<DeleteBackupStarted> EngineClient::deleteBackup(const DeleteBackupRequest &deletion) const
{
    return sendRecord<DeleteBackupStarted>(Command::accountDeleteBackup, deletion);
}

Result<AccountSinkDeleteStarted> EngineClient::deleteFromDestination(const AccountSinkDeleteRequest &deletion) const
{
    return sendRecord<AccountSinkDeleteStarted>(Command::accountSinkDelete, deletion);
}

Result<ImportStarted> EngineClient::importMbox(const ImportRequest &import, const std::vector<QByteArray> &grants) const
{
    auto request = withRecord(Command::importMbox, import);
    if (!request)
        return std::unexpected(request.error());
    // Without grants the request's own default stays in place.
    if (!grants.empty())
        request->grants = grants;
    return toRecord<ImportStarted>(send(*request));
}

Result<VerifyStarted> EngineClient::verify(const VerifyRequest &verify) const
{
    return sendRecord<VerifyStarted>(Command::verify, verify);
}

Result<EncryptionKeyStatus> EngineClient::keyStatus() const
{
    return toRecord<EncryptionKeyStatus>(send(EngineRequest(Command::keyStatus)));
}

Result<EncryptionKeysCreated> EngineClient::createKeys() const
{
    return toRecord<EncryptionKeysCreated>(send(EngineRequest(Command::keyCreate)));
}

namespace {
// Gives a single secret the write() that sendRecord() needs, as an object with the one key
// "recovery".
struct RecoveryBody {
    SecretText recovery;
    void write(JsonOut &out) const { out.put("recovery", recovery); }
};
} // namespace

Result<EncryptionKeyStatus> EngineClient::confirmRecovery(const SecretText &secret) const
{
    return sendRecord<EncryptionKeyStatus>(Command::keyConfirmRecovery, RecoveryBody{secret});
}

Done EngineClient::stopBackup(std::int64_t accountId, int polls, std::chrono::milliseconds pause) const
{
    auto now = status();
    if (!now) {
        // engine() is null for a decode or encode failure, so such a failure is returned as an
        // error and not taken for an engine that was never started.
        const TolmError *engine = now.error().engine();
        if (engine && engine->code() == TolmError::Code::notInitialized)
            return {};
        return std::unexpected(now.error());
    }

    // Points into the job list of `now`, which therefore has to stay unchanged until the cancel;
    // the later reads go into their own variable.
    const EngineStatus::Job *running = nullptr;
    for (const auto &job : now->jobs) {
        // For account 7 this accepts jobs of account 7 and of account 0, but not of account 8; for
        // account 0 it accepts any job.
        const bool concerns = accountId == 0 || job.accountId == accountId || job.accountId == 0;
        if (job.kind == "backup" && job.isRunning() && concerns) {
            running = &job;
            break;
        }
    }
    if (!running)
        return {};

    // Cancels with the job's own account id, not the caller's. Asked to stop account 7 while a
    // backup of all accounts runs, it sends cancel(0), which is aimed at that whole job.
    if (auto cancelled = cancel(running->accountId); !cancelled) {
        const TolmError *engine = cancelled.error().engine();
        if (engine && engine->code() == TolmError::Code::notFound)
            return {};  // the job ended between the status read and the cancel
        return cancelled;
    }

    // At least one read is made even when polls is 0 or negative.
    const int reads = std::max(polls, 1);
    for (int attempt = 0; attempt < reads; ++attempt) {
        auto poll = status();
        // busy describes the engine and not the cancelled job, so other work that keeps it busy
        // also uses up the budget.
        if (poll && !poll->busy)
            return {};
        // No pause follows the last read: with polls at 3 there are three reads and two pauses,
        // with polls at 0 one read and none.
        if (attempt + 1 < polls)
            std::this_thread::sleep_for(pause);
    }
    // The cancel had already succeeded by now, so the backup may still end after this error is
    // returned.
    return std::unexpected(TolmError(3, "the backup did not stop in time", std::nullopt));
}

} // namespace tolm
