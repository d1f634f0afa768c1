// The statistics of one account, its deletion progress, its folder list and
// what it occupies on each destination, read from the index.
#include "index/account_statistics.h"
#include "index/tolm_index.h"

namespace tolm {

namespace {

// A folder's messages and bytes as the engine keeps them: every message
// counted once per folder however many locations it has there, gone ones
// included.
constexpr const char *kKeptFolders =
    "SELECT f.id, f.remote_name, f.special_use, f.included, coalesce(t.messages, 0) AS n, "
    "coalesce(t.bytes, 0) AS bytes FROM folders f LEFT JOIN folder_totals t ON t.folder_id = f.id "
    "WHERE f.account_id = ? ORDER BY n DESC, f.remote_name";

// The same counted over the locations. The pairs come in folder order from
// the locations' folder index, so neither the DISTINCT nor the grouping
// needs a sorter; only the sizes are looked up.
constexpr const char *kCountedFolders =
    "SELECT f.id, f.remote_name, f.special_use, f.included, coalesce(t.n, 0) AS n, "
    "coalesce(t.bytes, 0) AS bytes FROM folders f "
    "LEFT JOIN (SELECT l.folder_id, count(*) AS n, sum(m.size) AS bytes "
    "FROM (SELECT DISTINCT folder_id, message_id FROM message_locations WHERE folder_id IN "
    "(SELECT id FROM folders WHERE account_id = ?1)) l JOIN messages m ON m.id = l.message_id "
    "GROUP BY l.folder_id) t ON t.folder_id = f.id "
    "WHERE f.account_id = ?1 ORDER BY n DESC, f.remote_name";

// A year whose last message left keeps its row with zeros.
constexpr const char *kKeptYears =
    "SELECT year AS y, messages AS n, bytes FROM year_totals WHERE account_id = ? AND messages > 0 ORDER BY year";

constexpr const char *kCountedYears =
    "SELECT CAST(substr(internal_date, 1, 4) AS INTEGER) AS y, count(*) AS n, coalesce(sum(size), 0) AS bytes "
    "FROM messages WHERE account_id = ? GROUP BY y ORDER BY y";

} // namespace

IndexResult<AccountStatistics> TolmIndex::statistics(std::int64_t accountID) const
{
    auto slug = read([&](const indexsql::Database &db) {
        auto row = db.prepare("SELECT slug FROM accounts WHERE id = ?");
        row.bindAll(accountID);
        return row.step() ? row.optText("slug") : std::nullopt;
    });
    if (!slug)
        return std::unexpected(std::move(slug.error()));

    std::vector<DestinationUsage> destinations;
    if (*slug) {
        auto usage = destinationUsage(**slug);
        if (!usage)
            return std::unexpected(std::move(usage.error()));
        destinations = std::move(*usage);
    }

    auto statistics = read([&](const indexsql::Database &db) {
        AccountStatistics result;
        auto totals = db.prepare(messageTotalsSQL(db));
        totals.bindAll(accountID);
        if (totals.step()) {
            result.messages = totals.int64("n");
            result.bytes = totals.int64("bytes");
            result.deletedOnServer = totals.int64("deleted");
        }

        // The engine keeps the folder and year totals; an index from
        // before it did is counted, with the same results.
        const bool kept = hasTable(db, "folder_totals") && hasTable(db, "year_totals");
        auto folders = db.prepare(kept ? kKeptFolders : kCountedFolders);
        folders.bindAll(accountID);
        while (folders.step())
            result.folders.push_back(AccountStatistics::Folder{folders.int64("id"), folders.text("remote_name"),
                                                               folders.optText("special_use"),
                                                               folders.boolean("included"), folders.int64("n"),
                                                               folders.int64("bytes")});

        auto years = db.prepare(kept ? kKeptYears : kCountedYears);
        years.bindAll(accountID);
        while (years.step())
            result.years.push_back(AccountStatistics::Year{static_cast<int>(years.int64("y")), years.int64("n"),
                                                           years.int64("bytes")});

        result.runs = runs(db, accountID);
        return result;
    });
    if (!statistics)
        return statistics;
    statistics->destinations = std::move(destinations);
    return statistics;
}

IndexResult<std::optional<ProgressSummary>> TolmIndex::deletionProgress(std::int64_t accountID) const
{
    return read([&](const indexsql::Database &db) -> std::optional<ProgressSummary> {
        auto row = db.prepare(
            "SELECT phase, done, total, updated_at FROM progress WHERE account_id = ? AND phase = 'delete'");
        row.bindAll(accountID);
        if (!row.step())
            return std::nullopt;
        return ProgressSummary::read(row);
    });
}

IndexResult<std::vector<AccountAdded::Folder>> TolmIndex::folders(std::int64_t accountID) const
{
    return read([&](const indexsql::Database &db) {
        std::vector<AccountAdded::Folder> folders;
        auto rows =
            db.prepare("SELECT id, remote_name, special_use, included FROM folders WHERE account_id = ? ORDER BY id");
        rows.bindAll(accountID);
        while (rows.step())
            folders.push_back(AccountAdded::Folder{rows.int64("id"), rows.text("remote_name"),
                                                   rows.optText("special_use"), rows.boolean("included")});
        return folders;
    });
}

IndexResult<std::vector<DestinationUsage>> TolmIndex::destinationUsage(const std::string &accountSlug) const
{
    return read([&](const indexsql::Database &db) {
        std::vector<DestinationUsage> usage;
        // Only the newest record of each object key counts: an object
        // uploaded again is one file, at its latest size.
        auto rows = db.prepare(
            "SELECT s.id, s.label, s.kind, count(*) AS files, coalesce(sum(r.size), 0) AS bytes, "
            "max(r.uploaded_at) AS last_upload, "
            "(SELECT value FROM schema_meta WHERE key = 'sink_caps:' || s.id) AS caps "
            "FROM remote_objects r JOIN sinks s ON s.id = r.sink_id "
            "WHERE substr(r.local_path, 1, length(?1)) = ?1 "
            "AND r.rowid = (SELECT max(n.rowid) FROM remote_objects n WHERE n.sink_id = r.sink_id AND n.key = r.key) "
            "GROUP BY s.id ORDER BY s.id");
        rows.bindAll("accounts/" + accountSlug + "/");
        while (rows.step())
            usage.push_back(DestinationUsage{rows.int64("id"), rows.text("label"), rows.text("kind"),
                                             rows.int64("files"), rows.int64("bytes"),
                                             rfc3339(rows.optText("last_upload")),
                                             DestinationCaps::decode(rows.optText("caps"))});
        return usage;
    });
}

} // namespace tolm
