// The status words from QML values.
#include "status_words_qml.h"

#include "app_model_follow.h"
#include "date_words.h"
#include "pill_style.h"
#include "status_texts.h"
#include "upload_texts.h"

#include "index/account_issues.h"
#include "index/next_backup.h"
#include "index/run_sink_record.h"
#include "index/status_pill.h"

#include <QCoreApplication>
#include <QDateTime>

#include <array>
#include <string_view>

namespace tolm {

namespace {

// Pairs the string a QML issue map carries under "type" with its enum value; issueOf searches it
// from front to back. The row count is part of the array's type: a row added without raising 21
// does not compile, while a row removed without lowering it leaves an entry with an empty name,
// which a map without "type" would then match.
constexpr std::array<std::pair<std::string_view, AccountIssue::Type>, 21> issueTypes{{
    {"wrongPassword", AccountIssue::Type::wrongPassword},
    {"gmailAppPasswordNeeded", AccountIssue::Type::gmailAppPasswordNeeded},
    {"signInAgain", AccountIssue::Type::signInAgain},
    {"adminConsentRequired", AccountIssue::Type::adminConsentRequired},
    {"appRegistrationRejected", AccountIssue::Type::appRegistrationRejected},
    {"imapDisabled", AccountIssue::Type::imapDisabled},
    {"offline", AccountIssue::Type::offline},
    {"secureConnectionFailed", AccountIssue::Type::secureConnectionFailed},
    {"serverBusy", AccountIssue::Type::serverBusy},
    {"connectionLost", AccountIssue::Type::connectionLost},
    {"cannotConnect", AccountIssue::Type::cannotConnect},
    {"gmailAllMailHidden", AccountIssue::Type::gmailAllMailHidden},
    {"massDeletionHeld", AccountIssue::Type::massDeletionHeld},
    {"diskFull", AccountIssue::Type::diskFull},
    {"dailyLimitReached", AccountIssue::Type::dailyLimitReached},
    {"foldersSkipped", AccountIssue::Type::foldersSkipped},
    {"messagesRetrying", AccountIssue::Type::messagesRetrying},
    {"messagesQuarantined", AccountIssue::Type::messagesQuarantined},
    {"messagesTooLarge", AccountIssue::Type::messagesTooLarge},
    {"clockWrong", AccountIssue::Type::clockWrong},
    {"noRecentBackup", AccountIssue::Type::noRecentBackup},
}};

// The same kind of table for accountPill, keyed by the pill map's "kind". The names must stay
// equal to those strings, as a misspelt one is not reported anywhere: the pill just keeps its
// starting case.
constexpr std::array<std::pair<std::string_view, AccountPill::Case>, 12> pillCases{{
    {"needsAttention", AccountPill::Case::needsAttention},
    {"upToDate", AccountPill::Case::upToDate},
    {"firstBackup", AccountPill::Case::firstBackup},
    {"running", AccountPill::Case::running},
    {"withProblems", AccountPill::Case::withProblems},
    {"failed", AccountPill::Case::failed},
    {"paused", AccountPill::Case::paused},
    {"stopped", AccountPill::Case::stopped},
    {"deleting", AccountPill::Case::deleting},
    {"neverBackedUp", AccountPill::Case::neverBackedUp},
    {"offline", AccountPill::Case::offline},
    {"copiesWaiting", AccountPill::Case::copiesWaiting},
}};

// A missing key gives an invalid QVariant, which becomes an empty string here, so callers need no
// check of their own.
std::string text(const QVariant &value) { return value.toString().toStdString(); }

// Rebuilds the record the word functions take from its QML form. Absent numbers read as 0, an
// absent flag as false and absent texts as empty, so a partial map still gives a usable issue.
AccountIssue issueOf(const QVariantMap &map)
{
    AccountIssue issue;
    const std::string type = text(map.value(QStringLiteral("type")));
    // A name not in the table leaves the type as AccountIssue initialises it. The names are
    // distinct, so at most one row assigns.
    for (const auto &[name, value] : issueTypes)
        if (name == type)
            issue.type = value;
    issue.gmail = map.value(QStringLiteral("gmail")).toBool();
    issue.count = map.value(QStringLiteral("count")).toInt();
    issue.days = map.value(QStringLiteral("days")).toInt();
    // Read as 64 bits, unlike the counts above: 3,000,000,000 bytes would not fit an int.
    issue.bytes = map.value(QStringLiteral("bytes")).toLongLong();
    issue.folder = text(map.value(QStringLiteral("folder")));
    issue.server = map.value(QStringLiteral("server")).toString().toStdString();
    // Set only when the key is there, so that an issue without a reason stays different from one
    // whose reason is an empty text.
    if (map.contains(QStringLiteral("reason")))
        issue.reason = staleReasonFromRawValue(text(map.value(QStringLiteral("reason"))));
    return issue;
}

// Whole seconds since the epoch, so the date's time zone does not matter and fractions are
// dropped: 18:30:00.750 becomes 18:30:00.
Instant instantOf(const QVariant &value)
{
    return Instant(std::chrono::seconds(value.toDateTime().toSecsSinceEpoch()));
}

// The minute every window words its times against (DateWords::shownNow).
Instant now() { return DateWords::shownNow(std::chrono::system_clock::now()); }

} // namespace

StatusWordsQml::StatusWordsQml(QObject *parent)
    : QObject(parent)
{
    // The number only has to differ from the last one, so that bindings reading it run again. It
    // is raised before the signal, since a binding evaluated during the emit must already see the
    // new value: the first switch goes from 0 to 1.
    followLanguage(this, [this] {
        ++m_language;
        emit languageChanged();
    });
}

QString StatusWordsQml::phase(const QString &key) const { return StatusTexts::phase(key.toStdString()); }

QString StatusWordsQml::issueTitle(const QVariantMap &issue) const { return StatusTexts::issueTitle(issueOf(issue)); }

QString StatusWordsQml::issueAdvice(const QVariantMap &issue) const { return StatusTexts::issueAdvice(issueOf(issue)); }

QVariantMap StatusWordsQml::issueButton(const QVariantMap &issue, const QString &address,
                                        const QString &dataDirectory) const
{
    const auto button = StatusTexts::issueButton(issueOf(issue), address, dataDirectory);
    // QML receives an object even without a button, and an empty object counts as true there; a
    // view has to test `label` or `url`, not the map.
    if (!button)
        return {};
    return {{QStringLiteral("label"), button->label}, {QStringLiteral("url"), button->url}};
}

QString StatusWordsQml::nextBackup(const QVariantMap &next) const
{
    const QString kind = next.value(QStringLiteral("kind")).toString();
    // The starting value is also the answer for "now", for an unknown kind and for an "at" that
    // comes without its date.
    NextBackup value = NextBackup::of(NextBackup::Case::now);
    if (kind == QLatin1String("at") && next.contains(QStringLiteral("date")))
        value = NextBackup::at(instantOf(next.value(QStringLiteral("date"))));
    else if (kind == QLatin1String("disabled"))
        value = NextBackup::of(NextBackup::Case::disabled);
    else if (kind == QLatin1String("manualOnly"))
        value = NextBackup::of(NextBackup::Case::manualOnly);
    else if (kind == QLatin1String("manual"))
        value = NextBackup::of(NextBackup::Case::manual);
    else if (kind == QLatin1String("newPassword"))
        value = NextBackup::of(NextBackup::Case::newPassword);
    return StatusTexts::nextBackup(value, now(), Calendar::system());
}

QVariantMap StatusWordsQml::accountPill(const QVariantMap &pill) const
{
    // A kind missing from the table is shown as never backed up, not blocking.
    AccountPill value = AccountPill::of(AccountPill::Case::neverBackedUp);
    const std::string kind = text(pill.value(QStringLiteral("kind")));
    for (const auto &[name, c] : pillCases)
        if (name == kind)
            value = AccountPill{c, pill.value(QStringLiteral("blocking")).toBool()};
    const PillStyle style = PillStyle::of(value);
    return {{QStringLiteral("title"), style.title},
            {QStringLiteral("symbol"), style.symbol},
            {QStringLiteral("color"), style.color}};
}

// Turns each map into a record, in the order given, and leaves all wording to UploadTexts::list.
// An empty list is passed on as well, so that function also decides what no uploads look like.
QVariantMap StatusWordsQml::uploadList(const QVariantList &uploads, bool compact) const
{
    std::vector<RunSinkRecord> records;
    for (const QVariant &entry : uploads) {
        const QVariantMap map = entry.toMap();
        // A fresh record for each entry, so an error set for one upload cannot carry over to the
        // next.
        RunSinkRecord record;
        record.sinkID = map.value(QStringLiteral("sinkId")).toLongLong();
        record.label = text(map.value(QStringLiteral("label")));
        record.kind = text(map.value(QStringLiteral("kind")));
        record.status = text(map.value(QStringLiteral("status")));
        record.filesTotal = map.value(QStringLiteral("filesTotal")).toLongLong();
        record.filesDone = map.value(QStringLiteral("filesDone")).toLongLong();
        record.filesFailed = map.value(QStringLiteral("filesFailed")).toLongLong();
        record.bytesTotal = map.value(QStringLiteral("bytesTotal")).toLongLong();
        record.bytesDone = map.value(QStringLiteral("bytesDone")).toLongLong();
        // The error is optional: without the key it stays unset, while a key with an empty text
        // gives an error that is present but empty.
        if (map.contains(QStringLiteral("error")))
            record.error = text(map.value(QStringLiteral("error")));
        records.push_back(std::move(record));
    }
    return UploadTexts::list(records, compact);
}

} // namespace tolm
