// The restore plan's usable folder name and its engine request.
#include "bridge/restore_plan.h"

#include "bridge/unicode_text.h"
#include "index/search_query.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <unordered_set>

namespace tolm {

// Builds a restore plan from search hits, suggests and checks the folder name, and turns the plan
// into an engine request. fromSelection yields a plan of hand-picked messages; request later maps
// whichever scope the plan holds onto the request's fields, so the same plan can serve a dry run
// and the real one.
RestorePlan::Scope RestorePlan::Scope::folders(std::vector<std::int64_t> ids, std::optional<std::string> month)
{
    return Scope{Folders{std::move(ids), std::move(month)}};
}

RestorePlan::Scope RestorePlan::Scope::messages(std::vector<std::int64_t> ids)
{
    return Scope{Messages{std::move(ids)}};
}

std::string RestorePlan::defaultFolderName()
{
    //: The start of the default name of the folder a restore creates on the
    //: server, before the date.
    return QCoreApplication::translate("RestorePlan", "Restored Tolm").toStdString();
}

std::string RestorePlan::defaultFolder(std::chrono::system_clock::time_point now, const std::string &name)
{
    // Flooring to whole days drops the time in UTC: 2024-03-05 23:30 UTC gives "<name>
    // 2024-03-05", even where the local clock already shows 6 March.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
    return fmt::format("{} {:04d}-{:02d}-{:02d}", name, static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::expected<RestorePlan, RestorePlan::SelectionProblem> RestorePlan::fromSelection(const std::vector<SearchHit> &hits,
                                                                                     std::string toFolder)
{
    if (hits.empty())
        return std::unexpected(SelectionProblem::empty);
    // front() needs the check for an empty selection above it.
    const std::int64_t account = hits.front().accountID;
    for (const auto &hit : hits) {
        if (hit.accountID != account)
            return std::unexpected(SelectionProblem::severalAccounts);
    }
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    for (const auto &hit : hits) {
        // insert reports true only for an id not seen before, so ids 7, 3, 7 become 7, 3.
        if (seen.insert(hit.id).second)
            ids.push_back(hit.id);
    }
    // The limit applies after repeats are dropped: 10,001 hits with one repeat leave 10,000 ids
    // and pass.
    if (ids.size() > maxMessages)
        return std::unexpected(SelectionProblem::tooMany);
    return RestorePlan{
        .accountID = account,
        .scope = Scope::messages(std::move(ids)),
        .toFolder = std::move(toFolder),
        .includeStillOnServer = false,
        .keepFolders = true,
        .labelNames = RestoreRequest::LabelNames::localized(),
        .intoAccountID = std::nullopt,
    };
}

std::optional<std::string> RestorePlan::cleanFolder() const
{
    std::string trimmed = trimmedText(toFolder);
    if (trimmed.empty() || hasControlCharacter(trimmed))
        return std::nullopt;
    return trimmed;
}

RestoreRequest RestorePlan::request(bool dryRun) const
{
    RestoreRequest request;
    request.accountId = accountID;
    // Just one of the two id lists is filled here, following the alternative the scope holds.
    if (const auto *folders = std::get_if<Scope::Folders>(&scope.value)) {
        request.folderIds = folders->ids;
        request.month = folders->month;
    } else {
        request.messageIds = std::get<Scope::Messages>(scope.value).ids;
    }
    // This method has no way to report an unusable name and then sends the text as typed;
    // cleanFolder is what tells a caller beforehand.
    request.toFolder = cleanFolder().value_or(toFolder);
    // Into another account nothing of the source is on that server, so
    // everything chosen is restored.
    request.selection = includeStillOnServer || intoAccountID ? RestoreRequest::Selection::all
                                                              : RestoreRequest::Selection::missing;
    request.dryRun = dryRun;
    request.keepFolders = keepFolders;
    // Label names go along only when folders are kept.
    if (keepFolders)
        request.labelNames = labelNames;
    request.intoAccountId = intoAccountID;
    return request;
}

} // namespace tolm
