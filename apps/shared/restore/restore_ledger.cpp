// The restore ledger in the application's settings.
#include "restore/restore_ledger.h"

#include <QSettings>

#include <nlohmann/json.hpp>

#include <charconv>

namespace tolm {

namespace {

using Json = nlohmann::json;

// Keeps unfinished restore plans in QSettings, one JSON text per source account, under this prefix
// followed by the account id. save runs a plan through encode and pending brings it back through
// decode, so the two must agree on every key. accounts works from the key names alone, which
// accountOfKey parses back into ids. Exceptions from the JSON library stay inside encode and
// decode, which answer with an empty optional instead.
const std::string kPrefix = "pendingRestore.";

Json labelNamesJson(const RestoreRequest::LabelNames &names)
{
    // Names that are not set are left out rather than written as null, because optionalText takes
    // a present key for a string and would throw on null.
    Json json = {{"inbox", names.inbox}, {"sent", names.sent}, {"drafts", names.drafts}};
    if (names.allMail)
        json["allMail"] = *names.allMail;
    if (names.trash)
        json["trash"] = *names.trash;
    if (names.junk)
        json["junk"] = *names.junk;
    return json;
}

std::optional<std::string> optionalText(const Json &object, const char *key)
{
    // Only an absent key means no value; a key with another type throws, and decode then gives up
    // the whole entry.
    if (!object.contains(key))
        return std::nullopt;
    return object.at(key).get<std::string>();
}

RestoreRequest::LabelNames labelNamesOf(const Json &json)
{
    return RestoreRequest::LabelNames{
        .inbox = json.at("inbox").get<std::string>(),
        .sent = json.at("sent").get<std::string>(),
        .drafts = json.at("drafts").get<std::string>(),
        .allMail = optionalText(json, "allMail"),
        .trash = optionalText(json, "trash"),
        .junk = optionalText(json, "junk"),
    };
}

RestorePlan::Scope scopeOf(const Json &json)
{
    const bool folders = json.contains("folders");
    const bool messages = json.contains("messages");
    // Equal flags mean both keys or neither, and either way the scope is ambiguous. The throw ends
    // in decode's catch.
    if (folders == messages)
        throw std::invalid_argument("a scope holds exactly one of folders and messages");
    if (folders) {
        const Json &value = json.at("folders");
        return RestorePlan::Scope::folders(value.at("ids").get<std::vector<std::int64_t>>(),
                                           optionalText(value, "month"));
    }
    return RestorePlan::Scope::messages(json.at("messages").at("_0").get<std::vector<std::int64_t>>());
}

} // namespace

RestoreLedger::RestoreLedger(std::shared_ptr<QSettings> defaults) : m_defaults(std::move(defaults)) {}

std::string RestoreLedger::key(std::int64_t accountID)
{
    return kPrefix + std::to_string(accountID);
}

std::optional<std::string> RestoreLedger::encode(const RestorePlan &plan)
{
    Json scope;
    if (const auto *folders = std::get_if<RestorePlan::Scope::Folders>(&plan.scope.value)) {
        // nlohmann turns a braced list of string-led pairs into an object, so ids 4 and 9 become
        // {"ids":[4,9]}.
        Json value = {{"ids", folders->ids}};
        if (folders->month)
            value["month"] = *folders->month;
        scope["folders"] = value;
    } else {
        // Ids 7 and 8 are stored as {"messages":{"_0":[7,8]}}; scopeOf looks for the same "_0"
        // key, so change both together.
        scope["messages"] = {{"_0", std::get<RestorePlan::Scope::Messages>(plan.scope.value).ids}};
    }
    Json json = {
        {"accountID", plan.accountID},
        {"scope", scope},
        {"toFolder", plan.toFolder},
        {"includeStillOnServer", plan.includeStillOnServer},
        {"keepFolders", plan.keepFolders},
        {"labelNames", labelNamesJson(plan.labelNames)},
    };
    if (plan.intoAccountID)
        json["intoAccountID"] = *plan.intoAccountID;
    try {
        return json.dump();
    } catch (const Json::exception &) {
        return std::nullopt; // text that is not UTF-8
    }
}

std::optional<RestorePlan> RestoreLedger::decode(const std::string &text)
{
    // Malformed JSON, a missing required key, a wrong type and a bad scope all throw, and all end
    // as no plan; a half-filled plan is never returned.
    try {
        const Json json = Json::parse(text);
        RestorePlan plan;
        plan.accountID = json.at("accountID").get<std::int64_t>();
        plan.scope = scopeOf(json.at("scope"));
        plan.toFolder = json.at("toFolder").get<std::string>();
        plan.includeStillOnServer = json.at("includeStillOnServer").get<bool>();
        // This key and labelNames may be absent without spoiling the entry: keepFolders falls back
        // to false, the label names to the localized ones.
        plan.keepFolders = json.contains("keepFolders") ? json.at("keepFolders").get<bool>() : false;
        plan.labelNames = json.contains("labelNames") ? labelNamesOf(json.at("labelNames"))
                                                      : RestoreRequest::LabelNames::localized();
        if (json.contains("intoAccountID"))
            plan.intoAccountID = json.at("intoAccountID").get<std::int64_t>();
        return plan;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<RestorePlan> RestoreLedger::pending(std::int64_t accountID) const
{
    const QVariant value = m_defaults->value(QString::fromStdString(key(accountID)));
    if (!value.isValid())
        return std::nullopt;
    // An entry that does not decode looks the same here as none at all, though accounts still
    // lists its id.
    return decode(value.toByteArray().toStdString());
}

void RestoreLedger::save(const RestorePlan &plan) const
{
    const auto json = encode(plan);
    // When encoding fails, nothing is written and an earlier entry of the account stays as it was.
    if (!json)
        return;
    m_defaults->setValue(QString::fromStdString(key(plan.accountID)), QByteArray::fromStdString(*json));
    // QSettings may otherwise hold a change in memory for a while; syncing at once lets the entry
    // outlast a crash soon after the restore starts.
    m_defaults->sync();
}

void RestoreLedger::clear(std::int64_t accountID) const
{
    m_defaults->remove(QString::fromStdString(key(accountID)));
    m_defaults->sync();
}

std::set<std::int64_t> RestoreLedger::accounts() const
{
    std::set<std::int64_t> accounts;
    // allKeys covers the application's other settings too, so keys that don't parse as ledger keys
    // are skipped.
    for (const QString &key : m_defaults->allKeys()) {
        if (const auto id = ledger::accountOfKey(key.toStdString(), kPrefix))
            accounts.insert(*id);
    }
    return accounts;
}

std::optional<std::int64_t> ledger::accountOfKey(const std::string &key, const std::string &prefix)
{
    if (!key.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = std::string_view(key).substr(prefix.size());
    // An optional sign, then decimal digits only.
    const bool negative = rest.starts_with('-');
    // from_chars accepts a minus but no plus, so the sign is taken off here and only a minus is
    // put back: "+12" gives 12, "-5" gives -5.
    if (negative || rest.starts_with('+'))
        rest.remove_prefix(1);
    // A second sign, a space or a trailing letter fails here, as does a key that is only the
    // prefix.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::string number = (negative ? "-" : "") + std::string(rest);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    // Digits alone can still be too large: 9223372036854775808 is one past the 64-bit maximum and
    // yields nothing.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return id;
}

} // namespace tolm
