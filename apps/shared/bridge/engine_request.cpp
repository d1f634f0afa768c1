// Command names, the wire form of both records, and the reply's result.
#include "bridge/engine_request.h"

#include "bridge/json_io.h"

#include <array>
#include <utility>

namespace tolm {

namespace {

using Command = EngineRequest::Command;

// Translates commands to their wire names and back, and carries both records to JSON and out of it
// again. A request leaves through write and comes back through read, which looks its command name
// up in this table and then decodes the Base64 fields. A reply starts in ok or failure, crosses by
// write and read, and ends in get, where the code alone separates text from error. Both lookups
// scan the table, so its names must stay unique. Keep the size equal to the rows: spare slots
// would hold ping with an empty name, and commandFromWire("") would then find ping.
constexpr std::array<std::pair<Command, std::string_view>, 22> commandNames{{
    {Command::ping, "ping"},
    {Command::status, "status"},
    {Command::runNow, "run_now"},
    {Command::cancel, "cancel"},
    {Command::accountAdd, "account_add"},
    {Command::accountUpdate, "account_update"},
    {Command::accountRemove, "account_remove"},
    {Command::accountReauth, "account_reauth"},
    {Command::oauthBegin, "oauth_begin"},
    {Command::sinkAdd, "sink_add"},
    {Command::sinkUpdate, "sink_update"},
    {Command::sinkRemove, "sink_remove"},
    {Command::restore, "restore"},
    {Command::accountDeleteBackup, "account_delete_backup"},
    {Command::accountSinkDelete, "account_sink_delete"},
    {Command::importMbox, "import"},
    {Command::verify, "verify"},
    {Command::keyStatus, "key_status"},
    {Command::keyCreate, "key_create"},
    {Command::keyConfirmRecovery, "key_confirm_recovery"},
    {Command::notifications, "notifications"},
    {Command::restart, "restart"},
}};

std::string toBase64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

// Decodes one text or reports it under the given path, so the caller has to pass the full path of
// the value, index included.
QByteArray fromBase64(const std::string &text, const std::string &path)
{
    // Without the abort flag Qt skips characters outside the alphabet and returns whatever bytes
    // remain, so damaged text would pass as a shorter bookmark.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        JsonIn::failAt(path, "expected Base64 text");
    return std::move(decoded.decoded);
}

} // namespace

// The view points at a string literal in the table, so it stays valid for the whole run. A value
// that has no row gives an empty view.
std::string_view EngineRequest::wireName(Command command)
{
    for (const auto &[known, name] : commandNames) {
        if (known == command)
            return name;
    }
    return {};
}

std::optional<EngineRequest::Command> EngineRequest::commandFromWire(std::string_view name)
{
    for (const auto &[command, known] : commandNames) {
        if (known == name)
            return command;
    }
    return std::nullopt;
}

bool EngineRequest::handledByAgent(Command command)
{
    return command == Command::ping || command == Command::notifications || command == Command::restart;
}

// The version is not a parameter and starts at 1. Inside the initialiser list the moved names mean
// the parameters, not the members they share a name with.
EngineRequest::EngineRequest(Command command, std::optional<std::int64_t> id, std::optional<SecretText> json,
                             std::optional<std::string> path, std::optional<QByteArray> bookmark,
                             std::optional<std::vector<QByteArray>> grants)
    : cmd(command), id(id), json(std::move(json)), path(std::move(path)), bookmark(std::move(bookmark)),
      grants(std::move(grants))
{
}

std::string EngineRequest::logDescription() const
{
    std::string text(wireName(cmd));
    // Tests presence, not value, so an id of 0 is still shown, as "status(0)".
    if (id)
        text += "(" + std::to_string(*id) + ")";
    return text;
}

void EngineRequest::write(JsonOut &out) const
{
    out.put("v", v);
    out.put("cmd", std::string(wireName(cmd)));
    out.put("id", id);
    out.put("json", json);
    out.put("path", path);
    if (bookmark)
        out.put("bookmark", toBase64(*bookmark));
    // A present but empty list still reaches put, which keeps "no bookmarks" apart from "no list
    // given".
    if (grants) {
        std::vector<std::string> texts;
        texts.reserve(grants->size());
        for (const auto &grant : *grants)
            texts.push_back(toBase64(grant));
        out.put("grants", texts);
    }
}

EngineRequest EngineRequest::read(const JsonIn &in)
{
    const auto version = in.req<std::int64_t>("v");
    const auto name = in.req<std::string>("cmd");
    const auto command = commandFromWire(name);
    if (!command)
        in.fail("cmd", "unknown command");

    EngineRequest request(*command, in.opt<std::int64_t>("id"), in.opt<SecretText>("json"), in.opt<std::string>("path"));
    request.v = version;
    // The dot belongs only between two parts: at the top level the path is "bookmark", inside an
    // object at "request" it is "request.bookmark".
    const std::string prefix = in.path().empty() ? std::string() : in.path() + ".";
    if (auto text = in.opt<std::string>("bookmark"))
        request.bookmark = fromBase64(*text, prefix + "bookmark");
    if (auto texts = in.opt<std::vector<std::string>>("grants")) {
        std::vector<QByteArray> grants;
        grants.reserve(texts->size());
        // Every entry is decoded under its own index, so a bad second entry at the top level is
        // reported as "grants[1]".
        for (std::size_t i = 0; i < texts->size(); ++i)
            grants.push_back(fromBase64((*texts)[i], prefix + "grants[" + std::to_string(i) + "]"));
        request.grants = std::move(grants);
    }
    return request;
}

EngineResponse EngineResponse::ok(std::optional<SecretText> json)
{
    return EngineResponse{0, std::nullopt, std::nullopt, std::move(json)};
}

// The raw code is copied as it is. Since get takes 0 for success, the error has to carry a
// non-zero code to arrive as an error.
EngineResponse EngineResponse::failure(const TolmError &error)
{
    return EngineResponse{error.rawCode(), error.message(), error.reason(), std::nullopt};
}

// Looks at the code first and ignores the fields of the other case: a message beside code 0 is
// dropped, and so is a record beside code 5. The reply itself is left unchanged.
Result<SecretText> EngineResponse::get() const
{
    if (code == 0)
        return json ? *json : SecretText("null");
    return std::unexpected(TolmError(code, message.value_or("error " + std::to_string(code)), reason));
}

void EngineResponse::write(JsonOut &out) const
{
    out.put("code", code);
    out.put("message", message);
    out.put("reason", reason);
    out.put("json", json);
}

EngineResponse EngineResponse::read(const JsonIn &in)
{
    // The values follow the field order code, message, reason, json. Message and reason have the
    // same type, so swapping them would still compile.
    return EngineResponse{in.req<std::int32_t>("code"), in.opt<std::string>("message"), in.opt<std::string>("reason"),
                          in.opt<SecretText>("json")};
}

} // namespace tolm
