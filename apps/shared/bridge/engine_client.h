// EngineClient: the typed engine interface of the models in both programs.
// Each call is one EngineRequest handed to a transport (the agent socket, the
// job supervisor or the engine of this process) and its reply read back as a
// record or a TolmError; callers never see where the engine runs.
//
// Threads: every call blocks until the transport answers, so callers run it
// on the bridge's pool (TolmCore::offThread) and come back to the GUI thread
// with a QFuture continuation. A client holds no state of its own and may be
// copied into work items and used from several threads at once.
#pragma once

#include "bridge/account_records.h"
#include "bridge/bridge_error.h"
#include "bridge/deletion_records.h"
#include "bridge/destination_records.h"
#include "bridge/engine_status.h"
#include "bridge/engine_transport.h"
#include "bridge/import_records.h"
#include "bridge/key_records.h"
#include "bridge/restore_records.h"
#include "bridge/verify_records.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

// A destination folder the user chose, with the bookmark made at that time,
// so that the process that adds the destination can open it.
struct FolderAccess {
    std::string path;
    QByteArray bookmark;
    bool operator==(const FolderAccess &) const = default;
};

class EngineClient {
public:
    explicit EngineClient(std::shared_ptr<EngineTransport> transport);

    const std::shared_ptr<EngineTransport> &transport() const { return m_transport; }

    // A client bound to the engine that would serve the next call, for a
    // sequence that must stay with one engine: a Microsoft sign-in lives in
    // the memory of the engine that answered oauth_begin, so the account_add
    // or account_reauth that finishes it must reach that same engine even if
    // the route changes in between.
    EngineClient pinned() const;

    Result<EngineStatus> status() const;
    Done runNow(std::int64_t accountId) const;
    Done cancel(std::int64_t accountId) const;
    Done removeAccount(std::int64_t id) const;
    Done removeSink(std::int64_t id) const;
    Done updateAccount(const AccountUpdate &update) const;
    Done setAccountEnabled(std::int64_t id, bool enabled) const;
    Done reauthorize(const ReauthRequest &request) const;
    Result<AccountAdded> addAccount(const AccountRequest &request) const;
    Result<OAuthBegun> beginOAuth(const OAuthBeginRequest &request) const;
    Result<SinkAdded> addSink(const SinkRequest &request, const std::optional<FolderAccess> &access) const;
    // Whether the place can take the destination's backup (its encryption
    // against a backup already there), before any key exists; adds nothing.
    Done checkSinkPlace(const SinkRequest &request, const std::optional<FolderAccess> &access) const;
    // The destination's record only when the update asked for a new write test.
    Result<std::optional<SinkAdded>> updateSink(const SinkUpdate &update) const;
    Result<RestoreStarted> restore(const RestoreRequest &request) const;
    Result<DeleteBackupStarted> deleteBackup(const DeleteBackupRequest &request) const;
    Result<AccountSinkDeleteStarted> deleteFromDestination(const AccountSinkDeleteRequest &request) const;
    Result<ImportStarted> importMbox(const ImportRequest &request, const std::vector<QByteArray> &grants) const;
    Result<VerifyStarted> verify(const VerifyRequest &request) const;
    Result<EncryptionKeyStatus> keyStatus() const;
    Result<EncryptionKeysCreated> createKeys() const;
    Result<EncryptionKeyStatus> confirmRecovery(const SecretText &secret) const;

    // Stops the running backup of an account (any backup for account 0; a
    // backup of all accounts counts for every account) and waits until the
    // engine is idle: at most `polls` status reads with `pause` between them.
    // Nothing running, or an engine never started here: done at once. A
    // status read that fails is neither idle nor busy; it is read again
    // within the same budget, and a budget that ends without idle is code 3
    // "the backup did not stop in time".
    Done stopBackup(std::int64_t accountId, int polls, std::chrono::milliseconds pause) const;

private:
    Result<SecretText> send(const EngineRequest &request) const;
    // Sends a command carrying a record and reads the reply as Reply (void:
    // the reply is dropped). Defined and used in the .cpp only.
    template <typename Reply, typename Record>
    Result<Reply> sendRecord(EngineRequest::Command command, const Record &record) const;

    std::shared_ptr<EngineTransport> m_transport;
};

} // namespace tolm
