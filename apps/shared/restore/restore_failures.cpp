// Restore failure reasons and the look-up of a group's messages.
#include "restore/restore_failures.h"

#include "index/tolm_index.h"

namespace tolm {

// Sorts restore failures into reasons and fetches the messages behind a group of them. The first
// three functions are plain look-ups over the reason enum and keep no mutable state.
// failedMessages is the one that reads the index: it builds a query sized to the ids it keeps,
// then binds and steps it inside index.read.
const std::array<RestoreFailureReason, 11> &allRestoreFailureReasons()
{
    using R = RestoreFailureReason;
    static constexpr std::array<RestoreFailureReason, 11> all{
        R::serverRejected, R::folderMissing,  R::tooLarge,       R::invalidMessage,   R::notAllowed,    R::quota,
        R::throttled,      R::connectionLost, R::unreadableCopy, R::notInDestination, R::folderUnusable,
    };
    return all;
}

RestoreFailureReason restoreFailureReasonOfCode(std::string_view code)
{
    return restoreFailureReason(code).value_or(RestoreFailureReason::serverRejected);
}

bool retrying(RestoreFailureReason reason)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point at
    // a newly added reason; the return after the switch answers false for a value outside the
    // list.
    switch (reason) {
    case RestoreFailureReason::serverRejected:
    case RestoreFailureReason::folderMissing:
    case RestoreFailureReason::quota:
    case RestoreFailureReason::throttled:
    case RestoreFailureReason::connectionLost:
    case RestoreFailureReason::folderUnusable:
        return true;
    case RestoreFailureReason::tooLarge:
    case RestoreFailureReason::invalidMessage:
    case RestoreFailureReason::notAllowed:
    case RestoreFailureReason::unreadableCopy:
    case RestoreFailureReason::notInDestination:
        return false;
    }
    return false;
}

IndexResult<std::vector<FailedMessage>> failedMessages(const TolmIndex &index, const std::vector<std::int64_t> &ids,
                                                       std::size_t limit)
{
    // The cut comes before the query sorts: with 500 ids and a limit of 200, the first 200 ids as
    // given are looked up, not the 200 earliest messages. A repeated id uses up a place but yields
    // one row.
    const std::size_t kept = std::min(limit, ids.size());
    if (kept == 0)
        return std::vector<FailedMessage>{};
    // One placeholder per id: the limit bounds how many there are.
    std::string sql = "SELECT id, subject, internal_date, size FROM messages\nWHERE id IN (";
    // Three ids give "?,?,?"; the ids themselves never enter the SQL text.
    for (std::size_t i = 0; i < kept; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ") ORDER BY internal_date, id";
    return index.read([&](const indexsql::Database &db) {
        auto rows = db.prepareWhole(sql, kept);
        rows.clear();
        // Parameters count from 1, so ids[0] goes to the first placeholder.
        for (std::size_t i = 0; i < kept; ++i)
            rows.bind(static_cast<int>(i + 1), ids[i]);
        std::vector<FailedMessage> messages;
        while (rows.step())
            messages.push_back(FailedMessage{rows.int64("id"), rows.optText("subject"), rows.text("internal_date"),
                                             rows.int64("size")});
        return messages;
    });
}

} // namespace tolm
