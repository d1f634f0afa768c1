// The account views' values for QML.
#include "account_view_values.h"

#include "account_page_rules.h"
#include "pill_style.h"
#include "upload_texts.h"

#include "accounts/account_actions.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/status_pill.h"
#include "services/grouped_number.h"

#include <QVariantList>

namespace tolm {

namespace {

using Rules = AccountPageRules;

// A share as a whole percentage: "40%" in English, "40 %" (a no-break
// space before the sign) in the other languages of the program.
QString percentText(double fraction)
{
    // Number and sign both come from the default locale, so digits and sign match. Rounding is to
    // the nearest whole: 0.404 gives 40, while 0.996 already gives 100, so a full percentage can
    // show shortly before the work is done. Nothing is clamped here, so a fraction of 1.2 would
    // read as 120.
    const QLocale locale;
    const QString number = locale.toString(qRound(fraction * 100));
    // The test is on the language alone, so each English locale, whatever its territory, gets the
    // form without the space. The no-break space keeps number and sign on one line when QML wraps
    // the text.
    return locale.language() == QLocale::English ? number + locale.percent()
                                                 : number + QChar(0x00A0) + locale.percent();
}

// `compact`: the row's short upload list instead of the page's.
QVariantList blockList(const std::vector<Rules::Block> &blocks, const AccountRecord &record, bool compact)
{
    // The blocks keep the order the rules gave them. The maps of all kinds have the same keys, so
    // a delegate can bind to them without checking the kind first; "uploads" is the one exception.
    QVariantList list;
    for (const Rules::Block &block : blocks) {
        // The switch has no default, so a new Kind that gets no case here would reach QML as
        // "callout".
        const char *kind = "callout";
        switch (block.kind) {
        case Rules::Block::Kind::callout: kind = "callout"; break;
        case Rules::Block::Kind::progress: kind = "progress"; break;
        case Rules::Block::Kind::uploads: kind = "uploads"; break;
        case Rules::Block::Kind::note: kind = "note"; break;
        }
        // An absent fraction becomes hasFraction false, fraction 0.0 and an empty percent; a real
        // 0.0 gives true, 0.0 and a zero percentage. QML must therefore look at hasFraction, not
        // at the number, to tell "not started" from "not known".
        QVariantMap map{{QStringLiteral("kind"), QLatin1String(kind)},
                        {QStringLiteral("id"), block.id},
                        {QStringLiteral("symbol"), block.symbol},
                        {QStringLiteral("title"), block.title},
                        {QStringLiteral("detail"), block.detail},
                        {QStringLiteral("tint"), block.tint},
                        {QStringLiteral("button"), block.button},
                        {QStringLiteral("action"), block.action},
                        {QStringLiteral("url"), block.url},
                        {QStringLiteral("enabled"), block.enabled},
                        {QStringLiteral("hasFraction"), block.fraction.has_value()},
                        {QStringLiteral("fraction"), block.fraction.value_or(0.0)},
                        {QStringLiteral("percent"), block.fraction ? percentText(*block.fraction) : QString()},
                        {QStringLiteral("caption"), block.caption}};
        // The block only marks where the uploads go; the rows themselves come from the record. For
        // other kinds the key is missing, which QML reads as undefined.
        if (block.kind == Rules::Block::Kind::uploads)
            map.insert(QStringLiteral("uploads"), UploadTexts::list(record.currentUploads, compact));
        list << map;
    }
    return list;
}

// Separators are ordinary entries with their flag set, so an item's position in the list is its
// position in the menu or toolbar.
QVariantList itemList(const std::vector<Rules::Item> &items)
{
    QVariantList list;
    for (const Rules::Item &item : items)
        list << QVariantMap{{QStringLiteral("id"), item.id},
                            {QStringLiteral("title"), item.title},
                            {QStringLiteral("symbol"), item.symbol},
                            {QStringLiteral("tooltip"), item.tooltip},
                            {QStringLiteral("enabled"), item.enabled},
                            {QStringLiteral("prominent"), item.prominent},
                            {QStringLiteral("destructive"), item.destructive},
                            {QStringLiteral("separator"), item.separator}};
    return list;
}

} // namespace

// The result is a snapshot: the can… predicates are evaluated here once, so the map has to be
// built again whenever the actions change.
QVariantMap availableMap(const AccountActions &a)
{
    // These strings are what QML compares against, so they must stay in step with it when the enum
    // changes. A value without a case would pass as "active".
    const char *lifecycle = "active";
    switch (a.lifecycle) {
    case AccountLifecycle::active: lifecycle = "active"; break;
    case AccountLifecycle::paused: lifecycle = "paused"; break;
    case AccountLifecycle::stopped: lifecycle = "stopped"; break;
    case AccountLifecycle::deleting: lifecycle = "deleting"; break;
    }
    return {{QStringLiteral("lifecycle"), QLatin1String(lifecycle)},
            {QStringLiteral("engineBusy"), a.engineBusy},
            {QStringLiteral("hasSavedMail"), a.hasSavedMail},
            {QStringLiteral("offline"), a.offline},
            {QStringLiteral("backingUp"), a.backingUp},
            {QStringLiteral("canPause"), a.canPause()},
            {QStringLiteral("canResume"), a.canResume()},
            {QStringLiteral("canStopBackup"), a.canStopBackup()},
            {QStringLiteral("canBackUpNow"), a.canBackUpNow()},
            {QStringLiteral("canRestore"), a.canRestore()},
            {QStringLiteral("canEdit"), a.canEdit()},
            {QStringLiteral("canStop"), a.canStop()},
            {QStringLiteral("canSignInAgain"), a.canSignInAgain()},
            {QStringLiteral("canImportMore"), a.canImportMore()},
            {QStringLiteral("canVerify"), a.canVerify()},
            {QStringLiteral("canDeleteBackup"), a.canDeleteBackup()}};
}

// Works only from its arguments: the rules decide what to show, and this function renames their
// results to map keys. The same `now` and `calendar` go to each rule that takes them, so the
// relative dates within one map agree with each other.
QVariantMap viewMap(const AccountRecord &record, const AccountStatus &status, const AccountActions &available,
                    const AccountViewFacts &facts, Instant now, const Calendar &calendar)
{
    // The pill is derived once and then feeds the style, the badge and the sidebar name, so these
    // can't disagree.
    const AccountPill pill = status.pill();
    const PillStyle pillStyle = PillStyle::of(pill);
    const QString label = QString::fromStdString(record.label);
    // The values are matched to the fields by position. Several neighbours are bools, so swapping
    // two of them would still compile and quietly show the wrong blocks. The literal true is the
    // page flag, which is turned off below for the row.
    Rules::BlockFacts blockFacts{available,         facts.scheduled,         facts.pendingRestore,
                                 facts.pendingImport, true,                    facts.dataDirectory,
                                 facts.backgroundMissing, now, calendar};
    const auto pageBlocks = Rules::statusBlocks(record, status, blockFacts);
    // Must come after the page's blocks are computed: the same facts are used again with just this
    // flag changed, so page and row differ only by what the rules make of it.
    blockFacts.page = false;
    const auto rowBlocks = Rules::statusBlocks(record, status, blockFacts);
    const Rules::DangerZone zone = Rules::dangerZone(record, available);
    // No badge becomes 0 with an empty badgeText, while a count of 1500 gives the number 1500 and
    // its grouped text.
    const auto badge = Rules::badgeCount(pill, status.issues);
    // Used for the row menu alone: the toolbar and context menu are given `started` as it is,
    // along with the actions. Before the model has started, or while the engine is busy, this is
    // false.
    const bool canBackUp = facts.started && !available.engineBusy;
    // The toolbar is built in both its states, so QML can switch between them without asking for a
    // new map. The sidebar name joins label and pill title, as in "Work, Up to date". The
    // lifecycle is read back from availableMap, which keeps its spelling the same in both maps.
    return {{QStringLiteral("pillTitle"), pillStyle.title},
            {QStringLiteral("pillSymbol"), pillStyle.symbol},
            {QStringLiteral("pillTint"), pillStyle.color},
            {QStringLiteral("providerName"), Rules::providerName(record.provider)},
            {QStringLiteral("providerSymbol"), Rules::providerSymbol(record.provider)},
            {QStringLiteral("addressLine"), Rules::addressLine(record)},
            {QStringLiteral("subtitle"), Rules::subtitle(record, now, calendar, facts.scheduled)},
            {QStringLiteral("metaLine"), Rules::metaLine(record, status, now, calendar)},
            {QStringLiteral("badge"), badge.value_or(0)},
            {QStringLiteral("badgeText"), badge ? grouped(*badge) : QString()},
            {QStringLiteral("sidebarName"), label + QStringLiteral(", ") + pillStyle.title},
            {QStringLiteral("pageBlocks"), blockList(pageBlocks, record, false)},
            {QStringLiteral("rowBlocks"), blockList(rowBlocks, record, true)},
            {QStringLiteral("dangerZone"),
             QVariantMap{{QStringLiteral("title"), zone.title},
                         {QStringLiteral("showsStop"), zone.showsStop},
                         {QStringLiteral("deleteTitle"), zone.deleteTitle},
                         {QStringLiteral("deleteDetail"), zone.deleteDetail},
                         {QStringLiteral("deleteButton"), zone.deleteButton},
                         {QStringLiteral("deleteEnabled"), zone.deleteEnabled}}},
            {QStringLiteral("toolbar"), itemList(Rules::toolbarItems(record, available, facts.started, false))},
            {QStringLiteral("toolbarWorking"), itemList(Rules::toolbarItems(record, available, facts.started, true))},
            {QStringLiteral("contextMenu"), itemList(Rules::contextMenuItems(record, available, facts.started))},
            {QStringLiteral("rowMenu"), itemList(Rules::rowMenuItems(record, available, canBackUp))},
            {QStringLiteral("stopTitle"), Rules::stopTitle(label)},
            {QStringLiteral("stopMessage"), Rules::stopMessage(record.messages)},
            {QStringLiteral("onlyOnThisComputer"), status.onlyOnThisMac},
            {QStringLiteral("lifecycle"), availableMap(available).value(QStringLiteral("lifecycle"))}};
}

} // namespace tolm
