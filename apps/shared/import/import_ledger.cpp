// The import ledger in the application's settings, and the import progress row.
#include "import/import_ledger.h"

#include "index/tolm_index.h"
#include "restore/restore_ledger.h"

#include <QSettings>

#include <nlohmann/json.hpp>

namespace tolm {

namespace {

using Json = nlohmann::json;

// key() writes with this prefix and accounts() searches by it. Changing it would leave entries
// already stored out of reach.
const std::string kPrefix = "pendingImport.";

} // namespace

ImportLedger::ImportLedger(std::shared_ptr<QSettings> defaults) : m_defaults(std::move(defaults)) {}

std::string ImportLedger::key(std::int64_t accountID)
{
    // Account 7 is stored under "pendingImport.7", so a second save for the same account replaces
    // the first.
    return kPrefix + std::to_string(accountID);
}

std::optional<std::string> ImportLedger::encode(const PendingImport &entry)
{
    // The JSON library checks strings for UTF-8 only when it writes them out, so dump() has to
    // stay inside the try.
    try {
        return Json{{"accountID", entry.accountID},
                    {"paths", entry.paths},
                    {"format", std::string(word(entry.format))},
                    {"totalBytes", entry.totalBytes}}
            .dump();
    } catch (const Json::exception &) {
        return std::nullopt; // a path that is not UTF-8
    }
}

// The field names must match those in encode(). Malformed text, a missing field or a wrong type
// throws and ends as nullopt; an unknown format word gives nullopt without a throw.
std::optional<PendingImport> ImportLedger::decode(const std::string &text)
{
    try {
        const Json json = Json::parse(text);
        const auto format = importFormat(json.at("format").get<std::string>());
        if (!format)
            return std::nullopt;
        return PendingImport{json.at("accountID").get<std::int64_t>(),
                             json.at("paths").get<std::vector<std::string>>(), *format,
                             json.at("totalBytes").get<std::int64_t>()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void ImportLedger::save(const PendingImport &entry) const
{
    const auto json = encode(entry);
    // An entry that can't be encoded leaves an earlier entry of the same account in place.
    if (!json)
        return;
    m_defaults->setValue(QString::fromStdString(key(entry.accountID)), QByteArray::fromStdString(*json));
    // Writing out at once lets the entry outlive a process that ends soon afterwards.
    m_defaults->sync();
}

std::optional<PendingImport> ImportLedger::pending(std::int64_t accountID) const
{
    const QVariant value = m_defaults->value(QString::fromStdString(key(accountID)));
    if (!value.isValid())
        return std::nullopt;
    return decode(value.toByteArray().toStdString());
}

std::set<std::int64_t> ImportLedger::accounts() const
{
    std::set<std::int64_t> accounts;
    for (const QString &key : m_defaults->allKeys()) {
        // Only the key is looked at, not the value, so an account can be listed here while
        // pending() returns nullopt for it because its entry does not decode.
        if (const auto id = ledger::accountOfKey(key.toStdString(), kPrefix))
            accounts.insert(*id);
    }
    return accounts;
}

void ImportLedger::clear(std::int64_t accountID) const
{
    m_defaults->remove(QString::fromStdString(key(accountID)));
    m_defaults->sync();
}

// Two kinds of absence are kept apart: the outer result tells of a failed read, while an empty
// optional inside a good result means the account has no import row.
IndexResult<std::optional<ProgressSummary>> importProgress(const TolmIndex &index, std::int64_t accountID)
{
    return index.read([&](const indexsql::Database &db) -> std::optional<ProgressSummary> {
        auto row = db.prepare(
            "SELECT phase, done, total, updated_at FROM progress WHERE account_id = ? AND phase = 'import'");
        row.bindAll(accountID);
        if (!row.step())
            return std::nullopt;
        return ProgressSummary::read(row);
    });
}

} // namespace tolm
