// The restore plan's usable folder name and its engine request.
#include "bridge/restore_plan.h"

#include "bridge/unicode_text.h"

namespace tolm {

RestorePlan::Scope RestorePlan::Scope::folders(std::vector<std::int64_t> ids, std::optional<std::string> month)
{
    return Scope{Folders{std::move(ids), std::move(month)}};
}

RestorePlan::Scope RestorePlan::Scope::messages(std::vector<std::int64_t> ids)
{
    return Scope{Messages{std::move(ids)}};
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
    if (const auto *folders = std::get_if<Scope::Folders>(&scope.value)) {
        request.folderIds = folders->ids;
        request.month = folders->month;
    } else {
        request.messageIds = std::get<Scope::Messages>(scope.value).ids;
    }
    request.toFolder = cleanFolder().value_or(toFolder);
    // Into another account nothing of the source is on that server, so
    // everything chosen is restored.
    request.selection = includeStillOnServer || intoAccountID ? RestoreRequest::Selection::all
                                                              : RestoreRequest::Selection::missing;
    request.dryRun = dryRun;
    request.keepFolders = keepFolders;
    if (keepFolders)
        request.labelNames = labelNames;
    request.intoAccountId = intoAccountID;
    return request;
}

} // namespace tolm
