// The command record and the reply record through which every caller reaches
// an engine, in this process or in the agent. On the agent socket each
// travels as one compact JSON line with the keys written here; inside one
// process a transport passes the values as they are.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/secret_text.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

struct EngineRequest {
    // The 22 commands, in their wire order. ping, notifications and restart
    // are answered by the agent itself; an in-process engine refuses them.
    enum class Command {
        ping,
        status,
        runNow,
        cancel,
        accountAdd,
        accountUpdate,
        accountRemove,
        accountReauth,
        oauthBegin,
        sinkAdd,
        sinkUpdate,
        sinkRemove,
        restore,
        accountDeleteBackup,
        accountSinkDelete,
        importMbox,
        verify,
        keyStatus,
        keyCreate,
        keyConfirmRecovery,
        notifications,
        restart,
    };

    // "run_now", "import", ...
    static std::string_view wireName(Command command);
    // The command of an exact (case-sensitive) wire name; nothing otherwise.
    static std::optional<Command> commandFromWire(std::string_view name);
    static bool handledByAgent(Command command);

    explicit EngineRequest(Command command, std::optional<std::int64_t> id = std::nullopt,
                           std::optional<SecretText> json = std::nullopt, std::optional<std::string> path = std::nullopt,
                           std::optional<QByteArray> bookmark = std::nullopt,
                           std::optional<std::vector<QByteArray>> grants = std::nullopt);

    std::int64_t v = 1;
    Command cmd;
    std::optional<std::int64_t> id;
    // The engine's request record as JSON text; it may carry passwords and keys.
    std::optional<SecretText> json;
    // The local folder a destination command concerns, and a bookmark of it.
    std::optional<std::string> path;
    std::optional<QByteArray> bookmark;
    // Bookmarks of the import sources (import only).
    std::optional<std::vector<QByteArray>> grants;

    // The command and its id, never the record, path or bookmarks:
    // "run_now(7)", "status".
    std::string logDescription() const;

    // Wire form: keys "v", "cmd", "id", "json", "path", "bookmark", "grants";
    // bytes as padded standard Base64. Reading needs "v" and a known "cmd".
    void write(JsonOut &out) const;
    static EngineRequest read(const JsonIn &in);

    bool operator==(const EngineRequest &) const = default;
};

struct EngineResponse {
    std::int32_t code = 0;
    std::optional<std::string> message;
    std::optional<std::string> reason;
    // The engine's reply record as JSON text (success only).
    std::optional<SecretText> json;

    static EngineResponse ok(std::optional<SecretText> json);
    static EngineResponse failure(const TolmError &error);

    bool isOK() const { return code == 0; }
    // Code 0: the reply text, or "null" without one. Otherwise the TolmError
    // of the code, message ("error <code>" when there is none) and reason.
    Result<SecretText> get() const;

    // Wire form: keys "code", "message", "reason", "json"; reading needs "code".
    void write(JsonOut &out) const;
    static EngineResponse read(const JsonIn &in);

    bool operator==(const EngineResponse &) const = default;
};

} // namespace tolm
