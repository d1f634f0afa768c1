// The deletion sheets' texts.
#include "deletion_rules.h"

#include "account_page_rules.h"
#include "date_words.h"

#include "services/bidi_text.h"
#include "services/grouped_number.h"

namespace tolm {

// The fallback covers a destination that is no longer in the list: id 7 gives "Destination 7".
QString DeletionRules::destinationName(std::int64_t sinkId, const std::vector<DestinationUsage> &holding)
{
    for (const DestinationUsage &usage : holding)
        if (usage.sinkID == sinkId)
            return QString::fromStdString(usage.label);
    return tr("Destination %1").arg(QString::number(sinkId));
}

QString DeletionRules::kindSymbol(const std::string &kind)
{
    // Only the exact kind "local" gets the drive; any other value, even an empty one, is shown as
    // a cloud.
    return kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud");
}

QString DeletionRules::filesAndSize(std::int64_t files, std::int64_t bytes)
{
    // tr picks the plural form and fills in %Ln before arg puts the size in %1. The count given to
    // regrouping must be the same one that was given to tr; the other counted texts here follow
    // this pattern.
    return regrouping(tr("%Ln mail files · %1", nullptr, files).arg(DateWords::bytes(bytes)), files);
}

QString DeletionRules::backupTitle(const QString &label, bool resuming)
{
    return resuming ? tr("Continue deleting the saved backup of %1?").arg(label)
                    : tr("Delete the saved backup of %1?").arg(label);
}

QString DeletionRules::backupDetail(bool offline, const QString &service)
{
    // Offline wins over the service name, which is then ignored.
    if (offline)
        return tr("The .mbox files you imported aren’t touched.");
    if (service.isEmpty())
        return tr("Your mailbox on the mail server is not touched.");
    return tr("Your mailbox on %1 is not touched.").arg(service);
}

QString DeletionRules::savedHere(std::int64_t messages, std::int64_t bytes)
{
    return regrouping(tr("%Ln messages · %1", nullptr, messages).arg(DateWords::bytes(bytes)), messages);
}

QString DeletionRules::alsoOnTitle(const std::vector<DestinationUsage> &holding)
{
    // Only a single destination is named. An empty list gets the general wording too, so the
    // caller has to decide whether the title belongs there at all.
    if (holding.size() == 1)
        return tr("Also on %1").arg(QString::fromStdString(holding.front().label));
    return tr("Also on your destinations");
}

QString DeletionRules::alsoOnDetail(const std::vector<DestinationUsage> &holding)
{
    // Counts are added per destination: two destinations holding the same 1,200 files give 2,400.
    std::int64_t files = 0;
    for (const DestinationUsage &usage : holding)
        files += usage.files;
    return regrouping(tr("%Ln mail files", nullptr, files), files);
}

bool DeletionRules::keepsVersions(const DestinationUsage &usage)
{
    // What the destination reported about itself decides. Without a report, anything but a local
    // one is assumed to keep versions, so the user is warned rather than surprised.
    if (usage.caps)
        return usage.caps->keepsVersions();
    return usage.kind != "local";
}

QString DeletionRules::versionsNote(const std::vector<DestinationUsage> &holding)
{
    // The pointers refer into `holding` and are good only for this call.
    std::vector<const DestinationUsage *> keeping;
    for (const DestinationUsage &usage : holding)
        if (keepsVersions(usage))
            keeping.push_back(&usage);
    // What counts is how many destinations keep versions, not how many there are: with one local
    // disk and one bucket, the bucket is named. If none keeps versions the general text is still
    // returned, so check keepsVersions before showing the note.
    if (keeping.size() == 1)
        return tr("%1 keeps old versions while versioning or Object Lock is on. Tolm never bypasses them: those "
                  "copies disappear when your bucket’s rules say so.")
            .arg(QString::fromStdString(keeping.front()->label));
    return tr("Destinations with versioning or Object Lock keep old versions. Tolm never bypasses them: those "
              "copies disappear when each bucket’s rules say so.");
}

QString DeletionRules::alertTitle(const QString &label)
{
    return tr("Delete the saved backup of “%1”?").arg(label);
}

QString DeletionRules::alertMessage(std::int64_t messages, bool fromDestinations)
{
    // Two whole sentences instead of one with an optional part, so each can be translated with its
    // own plural forms.
    return regrouping(fromDestinations ? tr("%Ln messages will be deleted from this computer and from your "
                                            "destinations. This can’t be undone.",
                                            nullptr, messages)
                                       : tr("%Ln messages will be deleted from this computer. This can’t be undone.",
                                            nullptr, messages),
                      messages);
}

std::vector<DeletionRules::LeftRow> DeletionRules::heldBackRows(const DeletionReport &report,
                                                                const std::vector<DestinationUsage> &holding)
{
    using S = DeletionReport::Sink::Status;
    // Rows follow the report's order and cover partial and failed deletions only; a refusal is
    // left out here and told by sinkLine. A sink with 1200 deleted and 300 left reads "1,200
    // deleted, 300 left" in English.
    std::vector<LeftRow> rows;
    for (const DeletionReport::Sink &sink : report.sinks)
        if (sink.status == S::partial || sink.status == S::failed)
            rows.push_back({sink.sinkId, destinationName(sink.sinkId, holding),
                            tr("%1 deleted, %2 left").arg(grouped(sink.deleted), grouped(sink.left))});
    return rows;
}

QString DeletionRules::finishedDetail(const DeletionReport &report)
{
    // tr handles one plural count per string, so the two phrases are translated separately, each
    // with its own plural, and then joined.
    const QString messages = regrouping(tr("%Ln messages", nullptr, report.messages), report.messages);
    const QString files = regrouping(tr("%Ln files", nullptr, report.localFiles), report.localFiles);
    //: %1: "1,500 messages", %2: "12 files".
    return tr("%1 and %2 deleted from this computer.").arg(messages, files);
}

QString DeletionRules::sinkLine(const DeletionReport::Sink &sink, const QString &label)
{
    using S = DeletionReport::Sink::Status;
    // Isolated: a count after a right-to-left name would join it.
    const QString name = bidi::isolated(label);
    // A complete deletion reports what was deleted, the other outcomes what is left. There is no
    // default, so the empty string at the end is reached only by a status without a case.
    switch (sink.status) {
    case S::ok: return regrouping(tr("%1: %Ln mail files deleted", nullptr, sink.deleted).arg(name), sink.deleted);
    case S::refused:
        return regrouping(tr("%1: it refused to delete; %Ln mail files stay there", nullptr, sink.left).arg(name),
                          sink.left);
    case S::partial:
    case S::failed: return regrouping(tr("%1: %Ln mail files left", nullptr, sink.left).arg(name), sink.left);
    }
    return {};
}

QString DeletionRules::sinkNote(const DeletionReport::Sink &sink)
{
    // The lock is checked first because it is the stronger limit; when both flags are set, only
    // its note appears. Empty means there is nothing to add.
    if (sink.objectLock)
        return tr("Object Lock is on: the locked versions stay until their retention ends. Tolm never bypasses a "
                  "lock.");
    if (sink.versionsRemain)
        return tr("Versioning is on: earlier versions stay until the bucket’s lifecycle rule removes them.");
    return {};
}

QString DeletionRules::unseenTitle()
{
    return tr("Tolm can’t see how the deletion is going");
}

QString DeletionRules::unseenDetail()
{
    return tr("The deletion may still be running. Check again in a moment.");
}

QString DeletionRules::interruptedTitle()
{
    return tr("The deletion was cut short");
}

QString DeletionRules::interruptedDetail()
{
    return tr("Tolm stopped before the deletion ended. Continuing picks up where it stopped.");
}

QString DeletionRules::destinationTitle(const QString &account, const QString &destination)
{
    // Each name is isolated so that a right-to-left one can't reorder the words around it. Passing
    // both to a single arg call fills them in one pass, so an account name containing "%2" stays
    // as typed.
    return tr("Delete the files of %1 on %2?").arg(bidi::isolated(account), bidi::isolated(destination));
}

QString DeletionRules::destinationDetail(const QString &account)
{
    return tr("%1 no longer backs up there. The copy on this computer and on its other destinations is not touched.")
        .arg(account);
}

QString DeletionRules::destinationVersionsNote(const QString &destination)
{
    // Says "may" because only the name is known here, not the destination's capabilities, unlike
    // versionsNote.
    return tr("%1 may keep old versions while versioning or Object Lock is on. Tolm never bypasses them: those "
              "copies disappear when your bucket’s rules say so.")
        .arg(destination);
}

QString DeletionRules::runningTitle(const QString &account, const QString &destination)
{
    return tr("Deleting the files of %1 on %2…").arg(bidi::isolated(account), bidi::isolated(destination));
}

QString DeletionRules::outcomeTitle(const DeletionReport::Sink &sink)
{
    // Refused, partial and failed share the second title; sinkLine gives the difference.
    return sink.status == DeletionReport::Sink::Status::ok ? tr("Files deleted") : tr("Some files are still there");
}

} // namespace tolm
