// Writing and reading the restore records, the report's totals and the
// failure reason words.
#include "bridge/restore_records.h"

#include "bridge/json_io.h"

#include <QCoreApplication>

#include <array>
#include <numeric>
#include <utility>

namespace tolm {

namespace {

// Converts restore requests and reports to and from the engine's JSON, and computes totals over a
// report. Writing and reading name their keys separately, so a renamed key has to change in both
// methods of a record. Enums travel as words through the word functions and their reverse
// look-ups. An unknown selection fails the decode, whereas an unknown failure reason is kept as
// text and only classified when kind is called.
constexpr std::array<std::pair<RestoreFailureReason, std::string_view>, 11> kFailureWords{{
    {RestoreFailureReason::serverRejected, "server_rejected"},
    {RestoreFailureReason::folderMissing, "folder_missing"},
    {RestoreFailureReason::tooLarge, "too_large"},
    {RestoreFailureReason::invalidMessage, "invalid_message"},
    {RestoreFailureReason::notAllowed, "not_allowed"},
    {RestoreFailureReason::quota, "quota"},
    {RestoreFailureReason::throttled, "throttled"},
    {RestoreFailureReason::connectionLost, "connection_lost"},
    {RestoreFailureReason::unreadableCopy, "unreadable_copy"},
    {RestoreFailureReason::notInDestination, "not_in_destination"},
    {RestoreFailureReason::folderUnusable, "folder_unusable"},
}};

// The English names are the keys of the string table.
constexpr const char *kLabelContext = "RestoreLabelNames";
// localized() picks these by position, so the order here must match the fields there; the last
// entry, "Spam", fills `junk`.
constexpr std::array kDefaultLabelNames{
    QT_TRANSLATE_NOOP("RestoreLabelNames", "Inbox"),
    QT_TRANSLATE_NOOP("RestoreLabelNames", "Sent"),
    QT_TRANSLATE_NOOP("RestoreLabelNames", "Drafts"),
    QT_TRANSLATE_NOOP("RestoreLabelNames", "All Mail"),
    QT_TRANSLATE_NOOP("RestoreLabelNames", "Trash"),
    QT_TRANSLATE_NOOP("RestoreLabelNames", "Spam"),
};

// The English text is itself the look-up key, and Qt hands it back unchanged when no translation
// is installed for it.
std::string translated(const char *english)
{
    return QCoreApplication::translate(kLabelContext, english).toStdString();
}

// fail throws, so the dereference at the end is reached only with a known word. A reply with
// "some" ends in the error: selection: unknown selection "some".
RestoreRequest::Selection readSelection(const JsonIn &in, std::string_view key)
{
    auto text = in.req<std::string>(key);
    auto selection = restoreSelection(text);
    if (!selection)
        in.fail(key, "unknown selection \"" + text + "\"");
    return *selection;
}

// `field` is a pointer to member, which lets one helper add up any counter of any entry type. The
// 64-bit start value fixes the type of the running total, and an empty list gives 0.
template <typename List, typename Field>
std::int64_t sum(const List &list, Field field)
{
    return std::accumulate(list.begin(), list.end(), std::int64_t{0},
                           [field](std::int64_t total, const auto &entry) { return total + entry.*field; });
}

} // namespace

std::string_view word(RestoreFailureReason reason)
{
    for (const auto &[known, text] : kFailureWords) {
        if (known == reason)
            return text;
    }
    // Reached only by a value without a row in the table; a new reason needs its row there, or it
    // is written as a server rejection.
    return "server_rejected";
}

// Unlike word, this leaves an unknown text undecided, so the caller chooses the fallback, as
// FailureGroup::kind does.
std::optional<RestoreFailureReason> restoreFailureReason(std::string_view text)
{
    for (const auto &[reason, known] : kFailureWords) {
        if (known == text)
            return reason;
    }
    return std::nullopt;
}

std::string_view word(RestoreRequest::Selection selection)
{
    // Anything but `all` is written as "missing", so a third selection would need its own case
    // here and in restoreSelection.
    return selection == RestoreRequest::Selection::all ? "all" : "missing";
}

std::optional<RestoreRequest::Selection> restoreSelection(std::string_view text)
{
    if (text == "missing")
        return RestoreRequest::Selection::missing;
    if (text == "all")
        return RestoreRequest::Selection::all;
    return std::nullopt;
}

RestoreRequest::LabelNames RestoreRequest::LabelNames::localized()
{
    return LabelNames{
        .inbox = translated(kDefaultLabelNames[0]),
        .sent = translated(kDefaultLabelNames[1]),
        .drafts = translated(kDefaultLabelNames[2]),
        .allMail = translated(kDefaultLabelNames[3]),
        .trash = translated(kDefaultLabelNames[4]),
        .junk = translated(kDefaultLabelNames[5]),
    };
}

void RestoreRequest::LabelNames::write(JsonOut &out) const
{
    out.put("inbox", inbox);
    out.put("sent", sent);
    out.put("drafts", drafts);
    out.put("all_mail", allMail);
    out.put("trash", trash);
    out.put("junk", junk);
}

RestoreRequest::LabelNames RestoreRequest::LabelNames::read(const JsonIn &in)
{
    // The first three names must be present, while the other three may be missing or null; a set
    // made by localized() fills all six.
    return LabelNames{
        .inbox = in.req<std::string>("inbox"),
        .sent = in.req<std::string>("sent"),
        .drafts = in.req<std::string>("drafts"),
        .allMail = in.opt<std::string>("all_mail"),
        .trash = in.opt<std::string>("trash"),
        .junk = in.opt<std::string>("junk"),
    };
}

void RestoreRequest::write(JsonOut &out) const
{
    // Keys appear in the text in the order of these calls. put leaves an absent optional out
    // altogether, so the engine sees no key instead of a null.
    out.put("account_id", accountId);
    out.put("folder_ids", folderIds);
    out.put("message_ids", messageIds);
    out.put("include_trash", includeTrash);
    out.put("include_junk", includeJunk);
    out.put("month", month);
    out.put("to_folder", toFolder);
    // The word is passed because the bare enum would be written as its number.
    out.put("selection", std::string(word(selection)));
    out.put("dry_run", dryRun);
    out.put("keep_folders", keepFolders);
    out.put("label_names", labelNames);
    out.put("into_account_id", intoAccountId);
}

RestoreStarted RestoreStarted::read(const JsonIn &in)
{
    return RestoreStarted{
        .jobId = in.req<std::int64_t>("job_id"),
        .accountId = in.req<std::int64_t>("account_id"),
        .toFolder = in.req<std::string>("to_folder"),
        .dryRun = in.opt<bool>("dry_run"),
    };
}

void RestoreReport::Folder::write(JsonOut &out) const
{
    out.put("folder_id", folderId);
    out.put("source", source);
    out.put("destination", destination);
    out.put("planned", planned);
    out.put("still_on_server", stillOnServer);
    out.put("appended", appended);
    out.put("already_present", alreadyPresent);
    out.put("failed", failed);
    out.put("flags_dropped", flagsDropped);
    out.put("line_ends_normalised", lineEndsNormalised);
}

RestoreReport::Folder RestoreReport::Folder::read(const JsonIn &in)
{
    // Only `line_ends_normalised` may be missing, which then counts as 0; any other counter that
    // is absent fails the decode, for example with "folders[1].appended: missing".
    return Folder{
        .folderId = in.req<std::int64_t>("folder_id"),
        .source = in.req<std::string>("source"),
        .destination = in.req<std::string>("destination"),
        .planned = in.req<std::int64_t>("planned"),
        .stillOnServer = in.req<std::int64_t>("still_on_server"),
        .appended = in.req<std::int64_t>("appended"),
        .alreadyPresent = in.req<std::int64_t>("already_present"),
        .failed = in.req<std::int64_t>("failed"),
        .flagsDropped = in.req<std::int64_t>("flags_dropped"),
        .lineEndsNormalised = in.get<std::int64_t>("line_ends_normalised", 0),
    };
}

void RestoreReport::Label::write(JsonOut &out) const
{
    out.put("destination", destination);
    out.put("applied", applied);
    out.put("already_present", alreadyPresent);
    out.put("failed", failed);
}

RestoreReport::Label RestoreReport::Label::read(const JsonIn &in)
{
    return Label{
        .destination = in.req<std::string>("destination"),
        .applied = in.req<std::int64_t>("applied"),
        .alreadyPresent = in.req<std::int64_t>("already_present"),
        .failed = in.req<std::int64_t>("failed"),
    };
}

void RestoreReport::Destination::write(JsonOut &out) const
{
    out.put("destination", destination);
    out.put("added", added);
    out.put("labels_applied", labelsApplied);
    out.put("already_present", alreadyPresent);
    out.put("failed", failed);
}

RestoreReport::Destination RestoreReport::Destination::read(const JsonIn &in)
{
    return Destination{
        .destination = in.req<std::string>("destination"),
        .added = in.req<std::int64_t>("added"),
        .labelsApplied = in.req<std::int64_t>("labels_applied"),
        .alreadyPresent = in.req<std::int64_t>("already_present"),
        .failed = in.req<std::int64_t>("failed"),
    };
}

std::string RestoreReport::FailureGroup::id() const
{
    // Groups with the same reason but different answers get different ids: "quota|Mailbox full"
    // and "quota|". An absent answer and an empty one give the same id.
    return reason + "|" + answer.value_or(std::string());
}

RestoreFailureReason RestoreReport::FailureGroup::kind() const
{
    // A reason word outside the table is treated as a server rejection, while `reason` keeps the
    // original text for id and write.
    return restoreFailureReason(reason).value_or(RestoreFailureReason::serverRejected);
}

void RestoreReport::FailureGroup::write(JsonOut &out) const
{
    out.put("reason", reason);
    out.put("answer", answer);
    out.put("count", count);
    out.put("message_ids", messageIds);
}

RestoreReport::FailureGroup RestoreReport::FailureGroup::read(const JsonIn &in)
{
    return FailureGroup{
        .reason = in.req<std::string>("reason"),
        .answer = in.opt<std::string>("answer"),
        .count = in.req<std::int64_t>("count"),
        .messageIds = in.req<std::vector<std::int64_t>>("message_ids"),
    };
}

// The totals are added up from the lists on each call and are not written to the JSON, so they
// follow any change to `folders` or `labels`.
std::int64_t RestoreReport::planned() const { return sum(folders, &Folder::planned); }
std::int64_t RestoreReport::stillOnServer() const { return sum(folders, &Folder::stillOnServer); }
std::int64_t RestoreReport::appended() const { return sum(folders, &Folder::appended); }
std::int64_t RestoreReport::alreadyPresent() const { return sum(folders, &Folder::alreadyPresent); }
// Failed label steps count here but not in notRestored. With folders failing 2 and 1 messages and
// a label failing 4, failed is 7 and notRestored is 3.
std::int64_t RestoreReport::failed() const { return sum(folders, &Folder::failed) + sum(labels, &Label::failed); }
std::int64_t RestoreReport::notRestored() const { return sum(folders, &Folder::failed); }
std::int64_t RestoreReport::labelsApplied() const { return sum(labels, &Label::applied); }

void RestoreReport::write(JsonOut &out) const
{
    out.put("run_id", runId);
    out.put("dry_run", dryRun);
    out.put("to_folder", toFolder);
    out.put("selection", std::string(word(selection)));
    // Each entry of a list is written through its own write method, in list order.
    out.put("folders", folders);
    out.put("bytes_appended", bytesAppended);
    out.put("aborted", aborted);
    out.put("interruption", interruption);
    out.put("reconnects", reconnects);
    out.put("failures", failures);
    out.put("refused_but_stored", refusedButStored);
    out.put("accepted_on_retry", acceptedOnRetry);
    out.put("layout", layout);
    out.put("labels", labels);
    out.put("destinations", destinations);
    out.put("status", status);
}

RestoreReport RestoreReport::read(const JsonIn &in)
{
    // Keys read with `get` may be missing or null and take the default given beside them, such as
    // "single_folder" for the layout and "ok" for the status. The default covers absence only: a
    // value of the wrong type still fails. Writing such a report again spells the defaults out, so
    // the text can hold keys the reply did not have.
    return RestoreReport{
        .runId = in.opt<std::int64_t>("run_id"),
        .dryRun = in.req<bool>("dry_run"),
        .toFolder = in.req<std::string>("to_folder"),
        .selection = readSelection(in, "selection"),
        .folders = in.req<std::vector<Folder>>("folders"),
        .bytesAppended = in.req<std::int64_t>("bytes_appended"),
        .aborted = in.req<bool>("aborted"),
        .interruption = in.opt<std::string>("interruption"),
        .reconnects = in.req<std::int64_t>("reconnects"),
        .failures = in.get<std::vector<FailureGroup>>("failures", {}),
        .refusedButStored = in.get<std::int64_t>("refused_but_stored", 0),
        .acceptedOnRetry = in.get<std::int64_t>("accepted_on_retry", 0),
        .layout = in.get<std::string>("layout", "single_folder"),
        .labels = in.get<std::vector<Label>>("labels", {}),
        .destinations = in.get<std::vector<Destination>>("destinations", {}),
        .status = in.get<std::string>("status", "ok"),
    };
}

} // namespace tolm
