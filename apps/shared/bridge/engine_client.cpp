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
    auto json = encodeRecord(record);
    if (!json)
        return std::unexpected(json.error());
    return EngineRequest(command, std::nullopt, std::move(*json));
}

Done toDone(const Result<SecretText> &reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

template <typename T>
Result<T> toRecord(const Result<SecretText> &reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    return decodeRecord<T>(reply->view());
}

} // namespace

EngineClient::EngineClient(std::shared_ptr<EngineTransport> transport) : m_transport(std::move(transport)) {}

EngineClient EngineClient::pinned() const
{
    return EngineClient(m_transport->pinned(m_transport));
}

Result<SecretText> EngineClient::send(const EngineRequest &request) const
{
    return m_transport->perform(request).get();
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
    auto request = withRecord(Command::accountUpdate, update);
    if (!request)
        return std::unexpected(request.error());
    return toDone(send(*request));
}

Done EngineClient::setAccountEnabled(std::int64_t id, bool enabled) const
{
    AccountUpdate update;
    update.accountId = id;
    update.enabled = enabled;
    return updateAccount(update);
}

Done EngineClient::reauthorize(const ReauthRequest &reauth) const
{
    auto request = withRecord(Command::accountReauth, reauth);
    if (!request)
        return std::unexpected(request.error());
    return toDone(send(*request));
}

Result<AccountAdded> EngineClient::addAccount(const AccountRequest &account) const
{
    auto request = withRecord(Command::accountAdd, account);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<AccountAdded>(send(*request));
}

Result<OAuthBegun> EngineClient::beginOAuth(const OAuthBeginRequest &begin) const
{
    auto request = withRecord(Command::oauthBegin, begin);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<OAuthBegun>(send(*request));
}

Result<SinkAdded> EngineClient::addSink(const SinkRequest &sink, const std::optional<FolderAccess> &access) const
{
    auto request = withRecord(Command::sinkAdd, sink);
    if (!request)
        return std::unexpected(request.error());
    if (access) {
        request->path = access->path;
        request->bookmark = access->bookmark;
    }
    return toRecord<SinkAdded>(send(*request));
}

Result<std::optional<SinkAdded>> EngineClient::updateSink(const SinkUpdate &update) const
{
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
    auto request = withRecord(Command::restore, restore);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<RestoreStarted>(send(*request));
}

Result<DeleteBackupStarted> EngineClient::deleteBackup(const DeleteBackupRequest &deletion) const
{
    auto request = withRecord(Command::accountDeleteBackup, deletion);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<DeleteBackupStarted>(send(*request));
}

Result<AccountSinkDeleteStarted> EngineClient::deleteFromDestination(const AccountSinkDeleteRequest &deletion) const
{
    auto request = withRecord(Command::accountSinkDelete, deletion);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<AccountSinkDeleteStarted>(send(*request));
}

Result<ImportStarted> EngineClient::importMbox(const ImportRequest &import, const std::vector<QByteArray> &grants) const
{
    auto request = withRecord(Command::importMbox, import);
    if (!request)
        return std::unexpected(request.error());
    if (!grants.empty())
        request->grants = grants;
    return toRecord<ImportStarted>(send(*request));
}

Result<VerifyStarted> EngineClient::verify(const VerifyRequest &verify) const
{
    auto request = withRecord(Command::verify, verify);
    if (!request)
        return std::unexpected(request.error());
    return toRecord<VerifyStarted>(send(*request));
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
struct RecoveryBody {
    SecretText recovery;
    void write(JsonOut &out) const { out.put("recovery", recovery); }
};
} // namespace

Result<EncryptionKeyStatus> EngineClient::confirmRecovery(const SecretText &secret) const
{
    auto request = withRecord(Command::keyConfirmRecovery, RecoveryBody{secret});
    if (!request)
        return std::unexpected(request.error());
    return toRecord<EncryptionKeyStatus>(send(*request));
}

Done EngineClient::stopBackup(std::int64_t accountId, int polls, std::chrono::milliseconds pause) const
{
    auto now = status();
    if (!now) {
        const TolmError *engine = now.error().engine();
        if (engine && engine->code() == TolmError::Code::notInitialized)
            return {};
        return std::unexpected(now.error());
    }

    const EngineStatus::Job *running = nullptr;
    for (const auto &job : now->jobs) {
        const bool concerns = accountId == 0 || job.accountId == accountId || job.accountId == 0;
        if (job.kind == "backup" && job.isRunning() && concerns) {
            running = &job;
            break;
        }
    }
    if (!running)
        return {};

    if (auto cancelled = cancel(running->accountId); !cancelled) {
        const TolmError *engine = cancelled.error().engine();
        if (engine && engine->code() == TolmError::Code::notFound)
            return {};  // the job ended between the status read and the cancel
        return cancelled;
    }

    const int reads = std::max(polls, 1);
    for (int attempt = 0; attempt < reads; ++attempt) {
        auto poll = status();
        if (poll && !poll->busy)
            return {};
        if (attempt + 1 < polls)
            std::this_thread::sleep_for(pause);
    }
    return std::unexpected(TolmError(3, "the backup did not stop in time", std::nullopt));
}

} // namespace tolm
