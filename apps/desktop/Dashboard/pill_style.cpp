// The pill tables.
#include "pill_style.h"

#include "index/status_pill.h"

#include <QCoreApplication>

namespace tolm {

namespace {
// Maps an account's pill and a destination's state to a translated title, a symbol name and a
// theme colour name. Both of() overloads are plain tables, with style() building the result and no
// state kept, so a change of language shows only when of() is called again. A value outside the
// listed cases reaches the return after the switch, which repeats the row for nothing backed up or
// uploaded yet.
class StatusPill {
    Q_DECLARE_TR_FUNCTIONS(StatusPill)
};

// symbol and color are read as Latin-1, so they must be plain names; the title comes in already
// translated and is moved into the result.
PillStyle style(QString title, const char *symbol, const char *color)
{
    return {std::move(title), QLatin1String(symbol), QLatin1String(color)};
}
} // namespace

PillStyle PillStyle::of(const AccountPill &pill)
{
    using C = AccountPill::Case;
    switch (pill.kind) {
    case C::needsAttention:
        // blocking is read in this row only: it turns the pill from orange to red, with title and
        // symbol unchanged.
        return style(StatusPill::tr("Needs attention"), "exclamationmark.triangle", pill.blocking ? "red" : "orange");
    case C::upToDate: return style(StatusPill::tr("Up to date"), "checkmark", "green");
    case C::firstBackup: return style(StatusPill::tr("First backup"), "rays", "accent");
    case C::running: return style(StatusPill::tr("Backing up…"), "arrow.triangle.2.circlepath", "accent");
    case C::withProblems: return style(StatusPill::tr("Some problems"), "exclamationmark.circle", "orange");
    case C::failed: return style(StatusPill::tr("Last backup failed"), "xmark.octagon", "red");
    case C::paused: return style(StatusPill::tr("Paused"), "pause", "secondary");
    case C::stopped: return style(StatusPill::tr("Stopped"), "stop.circle", "secondary");
    case C::deleting: return style(StatusPill::tr("Deleting…"), "trash", "orange");
    case C::neverBackedUp: return style(StatusPill::tr("Not backed up yet"), "circle.dashed", "secondary");
    case C::offline:
        //: Status of an account imported from mbox files: it has no server
        return style(StatusPill::tr("Offline"), "archivebox", "secondary");
    case C::copiesWaiting: return style(StatusPill::tr("Copies waiting"), "clock", "orange");
    }
    return style(StatusPill::tr("Not backed up yet"), "circle.dashed", "secondary");
}

PillStyle PillStyle::of(const DestinationState &state)
{
    using C = DestinationState::Case;
    switch (state.kind) {
    case C::ok: return style(StatusPill::tr("Up to date"), "checkmark", "green");
    case C::unavailable: return style(StatusPill::tr("Unavailable"), "exclamationmark.triangle", "orange");
    case C::disabled: return style(StatusPill::tr("Paused"), "pause", "secondary");
    case C::neverUploaded: return style(StatusPill::tr("Nothing uploaded yet"), "circle.dashed", "secondary");
    case C::uploading: return style(StatusPill::tr("Uploading"), "arrow.up.circle", "accent");
    //: A destination connected again whose copies go up with the next backup
    case C::behind: return style(StatusPill::tr("Copies waiting"), "clock", "secondary");
    // Same title and symbol as behind; the colour alone tells them apart, orange here and
    // secondary there.
    case C::copiesMissing: return style(StatusPill::tr("Copies waiting"), "clock", "orange");
    }
    return style(StatusPill::tr("Nothing uploaded yet"), "circle.dashed", "secondary");
}

} // namespace tolm
