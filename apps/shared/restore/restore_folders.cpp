// The restore sheet's reads of the index.
#include "restore/restore_folders.h"

#include "index/tolm_index.h"

namespace tolm {

// Answers the restore sheet's questions to the index about one account: which folders hold
// messages, which months, and how far a restore has come. Each query prepares its statement, binds
// the account and copies the rows into plain values inside the index.read callback, so the results
// don't depend on the statement afterwards. The two RestoreFolderChoice methods work on such a
// copied row alone.
std::string RestoreFolderChoice::displayName() const
{
    // "[Gmail]/Trash" becomes "Trash", while a bare "[Gmail]" has no slash to match and stays
    // whole.
    for (std::string_view prefix : {"[Gmail]/", "[Google Mail]/"}) {
        if (name.starts_with(prefix))
            return name.substr(prefix.size());
    }
    return name;
}

bool RestoreFolderChoice::leftOutOfAllFolders() const
{
    // The match is exact and in lower case; a folder without a special use equals neither word and
    // so stays included.
    return specialUse == "trash" || specialUse == "junk";
}

IndexResult<std::vector<RestoreFolderChoice>> restoreFolders(const TolmIndex &index, std::int64_t accountID)
{
    return index.read([&](const indexsql::Database &db) {
        // The inner joins drop folders without a located message. DISTINCT counts a message once
        // even if it has several locations in the folder, and the CASE gives NULL for messages not
        // deleted on the server, which count skips.
        auto rows = db.prepare("SELECT f.id, f.remote_name, f.special_use,\n"
                               "count(DISTINCT l.message_id) AS messages,\n"
                               "count(DISTINCT CASE WHEN m.deleted_on_server_at IS NOT NULL THEN m.id END) AS deleted\n"
                               "FROM folders f\n"
                               "JOIN message_locations l ON l.folder_id = f.id\n"
                               "JOIN messages m ON m.id = l.message_id\n"
                               "WHERE f.account_id = ?\n"
                               "GROUP BY f.id ORDER BY f.id");
        rows.bindAll(accountID);
        std::vector<RestoreFolderChoice> folders;
        while (rows.step())
            folders.push_back(RestoreFolderChoice{rows.int64("id"), rows.text("remote_name"),
                                                  rows.optText("special_use"), rows.int64("messages"),
                                                  rows.int64("deleted")});
        return folders;
    });
}

IndexResult<std::vector<std::string>> restoreMonths(const TolmIndex &index, std::int64_t accountID,
                                                    std::optional<std::int64_t> folderID)
{
    return index.read([&](const indexsql::Database &db) {
        // The first seven characters of a date such as "2024-03-15" are "2024-03"; in that form
        // text order is also time order, so DESC puts the newest month first.
        auto rows = db.prepare("SELECT DISTINCT substr(m.internal_date, 1, 7) AS month\n"
                               "FROM messages m JOIN message_locations l ON l.message_id = m.id\n"
                               "JOIN folders f ON f.id = l.folder_id\n"
                               "WHERE f.account_id = ?1 AND (?2 IS NULL OR l.folder_id = ?2)\n"
                               "ORDER BY month DESC");
        rows.clear();
        rows.bind(1, accountID);
        // Without a folder ?2 stays unbound, which SQLite reads as NULL, and the condition then
        // lets every folder of the account through.
        if (folderID)
            rows.bind(2, *folderID);
        std::vector<std::string> months;
        while (rows.step())
            months.push_back(rows.text("month"));
        return months;
    });
}

IndexResult<std::optional<ProgressSummary>> restoreProgress(const TolmIndex &index, std::int64_t accountID)
{
    return index.read([&](const indexsql::Database &db) -> std::optional<ProgressSummary> {
        auto row = db.prepare(
            "SELECT phase, done, total, updated_at FROM progress WHERE account_id = ? AND phase = 'restore'");
        row.bindAll(accountID);
        // A missing row is a successful read with no summary, which callers can tell apart from a
        // failed read.
        if (!row.step())
            return std::nullopt;
        return ProgressSummary::read(row);
    });
}

} // namespace tolm
