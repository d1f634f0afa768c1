// The destination library read from the index: every destination with its
// routing, its place, its stored capabilities and what it holds.
#include "index/destination_routing.h"
#include "index/tolm_index.h"

#include <QString>
#include <QUrl>

namespace tolm {

namespace {

// The host of an endpoint URL, percent-encoded; nothing when the text is
// not a URL with a host.
std::optional<std::string> endpointHost(const std::optional<std::string> &endpoint)
{
    if (!endpoint)
        return std::nullopt;
    // Strict mode refuses malformed text instead of repairing it.
    const QUrl url(QString::fromStdString(*endpoint), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // A bare host name without a scheme parses as a path, so its host is empty and it counts as no
    // endpoint. Port and path are not part of the result.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    return host.toStdString();
}

// The row must carry path, bucket and endpoint columns; the kind decides which of them are read.
std::optional<std::string> location(const DestinationKind &kind, const indexsql::Statement &row)
{
    switch (kind.value()) {
    case DestinationKind::Case::local:
        return row.optText("path");
    case DestinationKind::Case::s3: {
        std::string joined;
        // The bucket comes first, then the host, and a missing part is skipped. Bucket "mail" on
        // host "store" gives "mail · store", while either one alone appears without the separator.
        for (const auto &part : {row.optText("bucket"), endpointHost(row.optText("endpoint"))}) {
            if (!part)
                continue;
            joined += (joined.empty() ? "" : " \u00b7 ") + *part;
        }
        // Neither part was there, which is told as no location instead of an empty one.
        if (joined.empty())
            return std::nullopt;
        return joined;
    }
    case DestinationKind::Case::other:
        break;
    }
    return std::nullopt;
}

} // namespace

// The left joins keep a destination that holds nothing, with zero files and bytes and no last
// upload. Both subqueries are grouped by destination before they are joined, so each destination
// stays one row and its sums are not multiplied. A key recorded first with 100 bytes and then with
// 120 counts as one file of 120 bytes.
IndexResult<std::vector<DestinationEntry>> TolmIndex::destinationLibrary() const
{
    return read([](const indexsql::Database &db) {
        const DestinationRouting routing = DestinationRouting::read(db);
        // Files and bytes count the latest record of each object key (the
        // largest rowid of its sink and key); the last upload is the newest
        // of every record.
        auto rows = db.prepare(
            "SELECT s.id, s.kind, s.label, s.enabled, s.encrypt, "
            "json_extract(s.config_json, '$.path') AS path, json_extract(s.config_json, '$.bucket') AS bucket, "
            "json_extract(s.config_json, '$.endpoint') AS endpoint, "
            "json_extract(s.config_json, '$.prefix') AS prefix, "
            "(SELECT value FROM schema_meta WHERE key = 'sink_caps:' || s.id) AS caps, "
            "coalesce(o.files, 0) AS files, coalesce(o.bytes, 0) AS bytes, u.last_upload "
            "FROM sinks s "
            "LEFT JOIN (SELECT r.sink_id, count(*) AS files, sum(r.size) AS bytes FROM remote_objects r "
            "WHERE r.rowid = (SELECT max(n.rowid) FROM remote_objects n WHERE n.sink_id = r.sink_id AND n.key = r.key) "
            "GROUP BY r.sink_id) o ON o.sink_id = s.id "
            "LEFT JOIN (SELECT sink_id, max(uploaded_at) AS last_upload FROM remote_objects GROUP BY sink_id) u "
            "ON u.sink_id = s.id "
            "ORDER BY s.id");
        std::vector<DestinationEntry> entries;
        while (rows.step()) {
            // Kept in a variable because both the entry and location() need it.
            DestinationKind kind(rows.text("kind"));
            const std::int64_t id = rows.int64("id");
            // A destination that no account is routed to has no key in the map and gets an empty
            // list.
            const auto routed = routing.accountsBySink.find(id);
            // Capabilities that are absent or do not decode leave caps empty; the destination is
            // still listed.
            DestinationEntry entry{
                .id = id,
                .kind = kind,
                .label = rows.text("label"),
                .inUse = rows.boolean("enabled"),
                .accountIDs = routed == routing.accountsBySink.end() ? std::vector<std::int64_t>{} : routed->second,
                .location = location(kind, rows),
                .prefix = rows.optText("prefix"),
                .caps = DestinationCaps::decode(rows.optText("caps")),
                .files = rows.int64("files"),
                .bytes = rows.int64("bytes"),
                .lastUpload = rfc3339(rows.optText("last_upload")),
                .encrypted = rows.boolean("encrypt"),
            };
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

// Leaves out accounts whose deletion has begun. Paused and stopped accounts stay in, since only
// the deletion date is tested.
IndexResult<std::vector<std::int64_t>> TolmIndex::mappableAccountIDs() const
{
    return read([](const indexsql::Database &db) {
        std::vector<std::int64_t> ids;
        auto rows = db.prepare("SELECT id FROM accounts WHERE delete_started_at IS NULL ORDER BY id");
        while (rows.step())
            ids.push_back(rows.int64("id"));
        return ids;
    });
}

} // namespace tolm
