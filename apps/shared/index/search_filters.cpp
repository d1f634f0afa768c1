// The search page's filter lists read from the index, and its two rules.
#include "index/search_filters.h"

#include "index/tolm_index.h"

#include <algorithm>

namespace tolm {

// Supplies the search page's filter choices through read-only index queries, and decides the list
// width and when new mail reloads the results. The two rules depend on their arguments alone,
// while each query runs inside read(), which hands it the database and returns its result or an
// error.
double SplitLayout::clamp(double wanted, double available)
{
    // With 1000 available, a wanted 800 becomes 640, leaving 360 for the preview. With 500
    // available the upper bound would be 140, so it is raised to 300 and the preview gets less
    // than its minimum.
    return std::min(std::max(wanted, minList), std::max(available - minPreview, minList));
}

bool SearchRefreshRule::refreshOnNewMail(int shown, std::optional<bool> atTop, int pagesLoaded, int selected)
{
    if (shown == 0)
        return true;
    if (selected == 0 && pagesLoaded < 2)
        return atTop.value_or(true);
    return false;
}

IndexResult<std::vector<FolderChoice>> TolmIndex::folders() const
{
    return read([](const indexsql::Database &db) {
        std::vector<FolderChoice> folders;
        // A folder no longer included stays listed while a message location refers to it.
        // "special_use IS NULL" is 0 or 1, so within an account special folders sort first.
        auto rows = db.prepare("SELECT id, account_id, remote_name, special_use FROM folders "
                               "WHERE included = 1 OR EXISTS (SELECT 1 FROM message_locations l "
                               "WHERE l.folder_id = folders.id) "
                               "ORDER BY account_id, special_use IS NULL, remote_name");
        while (rows.step())
            folders.push_back(FolderChoice{rows.int64("id"), rows.int64("account_id"), rows.text("remote_name"),
                                           rows.optText("special_use")});
        return folders;
    });
}

IndexResult<std::vector<AccountLabel>> TolmIndex::accountLabels() const
{
    return read([](const indexsql::Database &db) {
        std::vector<AccountLabel> labels;
        auto rows = db.prepare("SELECT id, label FROM accounts ORDER BY id");
        while (rows.step())
            labels.push_back(AccountLabel{rows.int64("id"), rows.text("label")});
        return labels;
    });
}

IndexResult<std::int64_t> TolmIndex::attachmentKindsPending(std::optional<std::int64_t> accountID) const
{
    return read([&](const indexsql::Database &db) {
        // INDEXED BY makes SQLite reject the statement if that index cannot be used, instead of
        // scanning the table.
        std::string sql = "SELECT count(*) AS n FROM messages INDEXED BY messages_kinds_pending "
                          "WHERE has_attachments = 1 AND attachment_kinds IS NULL";
        if (accountID)
            sql += " AND account_id = ?";
        auto row = db.prepare(sql);
        // Must test the same condition as above, so that placeholder and argument agree.
        if (accountID)
            row.bindAll(*accountID);
        return row.step() ? row.int64("n") : std::int64_t{0};
    });
}

} // namespace tolm
