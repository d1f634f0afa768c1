// The rule texts of the search page.
#include "search_texts.h"
#include "date_words.h"

#include "app_model_follow.h"
#include "accounts/account_form.h"
#include "folder_checklist_model.h"
#include "index/index_date.h"
#include "services/address_text.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

namespace tolm::searchtext {

namespace {

// The first sender as written; a comma inside a quoted name does not split.
QString firstSender(const QString &from)
{
    // A field that parses to no entry is handed back whole, so the callers still have the written
    // text to work with.
    const auto entries = addresstext::entries(from);
    return entries.empty() ? from : entries.front().raw;
}

// The first `count` user-perceived characters of `text`, or all of it.
QString firstCharacters(const QString &text, int count)
{
    // Grapheme boundaries keep a letter with its combining accents, or an emoji made of several
    // code units, as one character that is not cut apart.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        // The finder starts at position 0, so the first boundary it reports is the end of the
        // first character. `count` has to be at least 1: zero is never matched and would return
        // the whole text.
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0)
        ++seen;
    return seen;
}

QString shortened(const QString &text)
{
    // Texts of up to 22 characters stay whole. One of 23 becomes 21 characters and the ellipsis,
    // 22 in all, so a cut always makes the text shorter and the result never exceeds 22.
    if (characterCount(text) < 23)
        return text;
    return firstCharacters(text, 21) + QChar(0x2026);
}


} // namespace

QString trimBlanks(const QString &text)
{
    return addresstext::trimmedBlanks(text).toString();
}

QString folderTitle(const QString &name, const std::optional<QString> &specialUse)
{
    return FolderChecklistModel::title(name, specialUse);
}

std::vector<FolderChoice> inMenuOrder(std::vector<FolderChoice> folders, const QLocale &locale)
{
    // The sort keys of one folder, worked out once so that the comparisons need not derive titles
    // and kinds again.
    struct Keyed {
        std::size_t accountPosition;
        int group;  // 0 the inbox, 1 another special kind, 2 any other folder
        QString title;
        FolderChoice folder;
    };
    std::vector<std::int64_t> accounts;
    std::vector<Keyed> keyed;
    keyed.reserve(folders.size());
    for (FolderChoice &folder : folders) {
        // An account's position is the order of its first appearance, not the size of its id:
        // folders of accounts 7, 3, 7 get positions 0, 1, 0. The iterator is taken anew from
        // insert(), because growing the vector may invalidate the old one.
        auto account = std::ranges::find(accounts, folder.accountID);
        if (account == accounts.end())
            account = accounts.insert(accounts.end(), folder.accountID);
        const QString name = QString::fromStdString(folder.name);
        const std::optional<QString> use =
            folder.specialUse ? std::optional(QString::fromStdString(*folder.specialUse)) : std::nullopt;
        const FolderKind kind = folders::kind(name, use);
        // A kind counts as special when it has a localised name; the inbox is tested first so that
        // it stays ahead of the others.
        const int group = kind == FolderKind::inbox ? 0 : FolderChecklistModel::localizedName(kind) ? 1 : 2;
        // The folder is moved last, after its name and use were copied into QStrings; the title
        // does not depend on the moved-from object.
        keyed.push_back(Keyed{static_cast<std::size_t>(account - accounts.begin()), group, folderTitle(name, use),
                              std::move(folder)});
    }
    // Numeric mode compares runs of digits as numbers, so "Folder 2" comes before "Folder 10".
    // Case makes no difference to the order.
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // The keys are tried from the outermost inwards: account, group, title. The sort is stable, so
    // folders whose titles compare equal, such as "News" and "news", keep the order they came in.
    std::ranges::stable_sort(keyed, [&](const Keyed &a, const Keyed &b) {
        if (a.accountPosition != b.accountPosition)
            return a.accountPosition < b.accountPosition;
        if (a.group != b.group)
            return a.group < b.group;
        return collator.compare(a.title, b.title) < 0;
    });
    std::vector<FolderChoice> sorted;
    sorted.reserve(keyed.size());
    for (Keyed &entry : keyed)
        sorted.push_back(std::move(entry.folder));
    return sorted;
}

QString displayName(const QString &from)
{
    const QString piece = firstSender(from);
    // A quoted name is what stands between its quotes, angle brackets and
    // commas included ("<boss@example.com>" must not read as no name).
    if (piece.startsWith(u'"')) {
        // Parsed again to get the name without its quotes. A blank name falls through to the code
        // below, which ends at the address.
        const auto entries = addresstext::entries(piece);
        if (!entries.empty() && !trimBlanks(entries.front().name).isEmpty())
            return entries.front().name;
    }
    const qsizetype bracket = piece.indexOf(u'<');
    // Covers both -1, no bracket at all, and 0, a piece that starts with its bracket; either way
    // there is no name in front to cut out.
    if (bracket <= 0)
        return piece;
    QString name = piece.left(bracket);
    // Both ends are narrowed by index and the text is cut once at the end: "Ann " before the
    // bracket gives begin 0 and end 3, so "Ann".
    auto trimmed = [](QChar c) { return c == u' ' || c == u'"'; };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && trimmed(name[begin]))
        ++begin;
    while (end > begin && trimmed(name[end - 1]))
        --end;
    if (begin == end)
        // No name at all: the address stands for it.
        return senderAddress(piece).value_or(piece);
    return name.mid(begin, end - begin);
}

std::optional<QString> senderAddress(const QString &from)
{
    QString piece = trimBlanks(firstSender(from));
    const qsizetype open = piece.lastIndexOf(u'<');
    const qsizetype close = piece.lastIndexOf(u'>');
    if (open >= 0 && close >= 0 && open < close)
        piece = trimBlanks(piece.mid(open + 1, close - open - 1));
    // Reached with an empty piece for a blank field and for "<>", which both mean no address.
    if (piece.isEmpty())
        return std::nullopt;
    return piece;
}

QString dateText(const QDateTime &date, const QDateTime &now)
{
    // Both moments become local before their days are taken, since the year is compared by them:
    // 23:30 UTC on 31 December is already 1 January one hour to the east.
    return DateWords::dayAndMonth(date.toLocalTime().date(), now.toLocalTime().date());
}

QString rangeDay(const QDate &day)
{
    // Against no year at all, so that the year is always written.
    return DateWords::dayAndMonth(day, QDate());
}

QString whereText(const std::optional<QString> &account, const std::optional<QString> &folder,
                  const std::optional<QString> &specialUse)
{
    // Each name isolated: the dot between two right-to-left names would
    // otherwise read in reverse.
    QStringList parts;
    // An account label that is empty is left out like a missing one, so the line does not begin
    // with the separator.
    if (account && !account->isEmpty())
        parts << bidi::isolated(*account);
    if (folder)
        parts << bidi::isolated(folderTitle(*folder, specialUse));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString peopleValue(const QString &fromPerson, const QString &toPerson)
{
    // Blanks go first, so that a field of spaces counts as empty and padding does not use up the
    // 22 characters.
    const QString from = shortened(trimBlanks(fromPerson));
    const QString to = shortened(trimBlanks(toPerson));
    // Both names go into one arg() call, which fills the places in a single pass. Chained calls
    // would also replace a "%2" that happens to stand in the first name.
    if (!from.isEmpty() && !to.isEmpty())
        return QCoreApplication::translate("SearchTexts", "from %1 to %2").arg(from, to);
    if (!from.isEmpty())
        return QCoreApplication::translate("SearchTexts", "from %1").arg(from);
    if (!to.isEmpty())
        return QCoreApplication::translate("SearchTexts", "to %1").arg(to);
    return QCoreApplication::translate("SearchTexts", "Anyone");
}

QString countText(std::int64_t loaded, bool more)
{
    // The number is passed as the plural count, so a translation can choose its form by it; %Ln
    // writes it in the locale's manner, and regrouping() then gets the text together with the
    // count.
    const QString text = more ? QCoreApplication::translate("SearchTexts", "More than %Ln results", nullptr, int(loaded))
                              : QCoreApplication::translate("SearchTexts", "%Ln results", nullptr, int(loaded));
    return regrouping(text, loaded);
}

QString noticeText(SearchNotice notice)
{
    // There is no default case, so a compiler that checks switches can point out a new enumerator
    // without a text. A value outside the enumeration gives an empty string.
    switch (notice) {
    case SearchNotice::unknownOperator: return QCoreApplication::translate("SearchTexts", "Unknown operator, searched as text");
    case SearchNotice::orNeedsTerms: return QCoreApplication::translate("SearchTexts", "OR needs something on each side");
    case SearchNotice::badDate: return QCoreApplication::translate("SearchTexts", "A date couldn\u2019t be read and was ignored");
    }
    return {};
}

QString attachmentTitle(AttachmentFilter filter)
{
    switch (filter) {
    case AttachmentFilter::attachment: return QCoreApplication::translate("SearchTexts", "With attachments");
    case AttachmentFilter::pdf: return QCoreApplication::translate("SearchTexts", "PDF");
    case AttachmentFilter::image: return QCoreApplication::translate("SearchTexts", "Images");
    case AttachmentFilter::document: return QCoreApplication::translate("SearchTexts", "Documents");
    case AttachmentFilter::spreadsheet: return QCoreApplication::translate("SearchTexts", "Spreadsheets");
    case AttachmentFilter::presentation: return QCoreApplication::translate("SearchTexts", "Presentations");
    case AttachmentFilter::archive: return QCoreApplication::translate("SearchTexts", "Archives");
    }
    return {};
}

QString attachmentSymbol(const QString &name)
{
    // Only the ending counts, in any case: "PHOTO.JPEG" gives "photo", while "report.pdf.exe"
    // matches nothing and gives the plain "doc".
    const QString lower = name.toLower();
    if (lower.endsWith(QStringLiteral(".pdf")))
        return QStringLiteral("doc.richtext");
    for (const char *ending : {".png", ".jpg", ".jpeg", ".gif", ".heic", ".webp"})
        if (lower.endsWith(QLatin1String(ending)))
            return QStringLiteral("photo");
    for (const char *ending : {".zip", ".gz", ".7z", ".rar"})
        if (lower.endsWith(QLatin1String(ending)))
            return QStringLiteral("doc.zipper");
    return QStringLiteral("doc");
}

QString byteCount(std::int64_t bytes)
{
    return DateWords::bytes(bytes);
}

Placeholder placeholder(bool failed, const QString &failureReason, const QString &text, bool hasFilters)
{
    // The order decides: a failure hides everything else, and typed text comes before filters when
    // both are present.
    if (failed)
        return {QStringLiteral("failed"), QCoreApplication::translate("SearchView", "Search couldn\u2019t run"),
                failureReason};
    // Blank text counts as nothing typed, but the title quotes the text as it was given,
    // untrimmed.
    if (!trimBlanks(text).isEmpty())
        return {QStringLiteral("text"),
                QCoreApplication::translate("SearchView", "No Results for \u201c%1\u201d").arg(text),
                QCoreApplication::translate("SearchView", "Check the spelling or try a new search.")};
    // Nothing typed: the filters alone chose, so they are what to change.
    if (hasFilters)
        return {QStringLiteral("filters"), QCoreApplication::translate("SearchView", "No Results"),
                QCoreApplication::translate("SearchView", "No messages match these filters. Change or remove one.")};
    return {QStringLiteral("none"), QCoreApplication::translate("SearchView", "No messages"),
            QCoreApplication::translate("SearchView", "Messages appear here once a backup has saved them.")};
}


} // namespace tolm::searchtext

namespace tolm {

namespace {

std::optional<QString> optionalText(const QString &text)
{
    // QML passes plain strings, so an empty one stands for an absent value. Without this an empty
    // folder would count as present and whereText() would add a part for it.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QDateTime parsedDate(const QString &text)
{
    // The strict form is tried first and gives a UTC moment. Other ISO texts go to Qt, which reads
    // one without an offset as local time. If both fail the result is an invalid QDateTime, which
    // callers must test for.
    const auto date = rfc3339(text.toStdString());
    if (date)
        return QDateTime::fromSecsSinceEpoch(date->time_since_epoch().count(), QTimeZone::utc());
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed;
}

} // namespace

SearchTexts::SearchTexts(QObject *parent)
    : QObject(parent)
{
    // The counter goes up before the signal, so a binding that runs again on it reads the new
    // value. The static methods have no notification of their own; a binding has to read
    // `revision` to be renewed.
    followLanguage(this, [this] {
        ++m_revision;
        emit revisionChanged();
    });
}

QString SearchTexts::folderTitle(const QString &name, const QString &specialUse)
{
    return searchtext::folderTitle(name, optionalText(specialUse));
}

QString SearchTexts::whereText(const QString &account, const QString &folder, const QString &specialUse)
{
    return searchtext::whereText(optionalText(account), optionalText(folder), optionalText(specialUse));
}

QString SearchTexts::displayName(const QString &from)
{
    return searchtext::displayName(from);
}

QString SearchTexts::dateText(const QString &internalDate)
{
    // An unreadable or empty date shows as an empty text rather than as an error.
    const QDateTime date = parsedDate(internalDate);
    if (!date.isValid())
        return {};
    return searchtext::dateText(date, QDateTime::currentDateTime());
}

QString SearchTexts::rangeDay(const QDateTime &moment)
{
    // Made local first, so that a moment held in UTC gives the day on the user's own calendar.
    return searchtext::rangeDay(moment.toLocalTime().date());
}

QString SearchTexts::numericDay(const QDateTime &moment)
{
    return DateWords::numericDay(moment.toLocalTime().date());
}

QVariant SearchTexts::typedDay(const QString &text)
{
    const QDate day = DateWords::typedDay(text);
    if (!day.isValid())
        return {};
    // The start of the day need not be 00:00: where a clock change skips midnight, startOfDay()
    // gives the first moment that exists.
    return day.startOfDay();
}

QString SearchTexts::longDate(const QString &isoDate, const QString &fallbackDate)
{
    // The fallback is consulted only when the first date cannot be read, not when it is merely
    // unlikely.
    QDateTime date = parsedDate(isoDate);
    if (!date.isValid())
        date = parsedDate(fallbackDate);
    if (!date.isValid())
        return {};
    // Seconds since the epoch name the same instant in any time zone, so it does not matter
    // whether parsedDate() gave a UTC or a local date.
    return DateWords::longDateTime(Instant(std::chrono::seconds(date.toSecsSinceEpoch())));
}

QVariantMap SearchTexts::placeholder(bool failed, const QString &failureReason, const QString &text, bool hasFilters)
{
    const searchtext::Placeholder shown = searchtext::placeholder(failed, failureReason, text, hasFilters);
    // These keys are the names QML reads the result by; a changed key would give undefined there,
    // without a build error.
    return {{QStringLiteral("kind"), shown.kind},
            {QStringLiteral("title"), shown.title},
            {QStringLiteral("detail"), shown.detail}};
}

QString SearchTexts::byteCount(qint64 bytes)
{
    return searchtext::byteCount(bytes);
}

QString SearchTexts::attachmentSymbol(const QString &name)
{
    return searchtext::attachmentSymbol(name);
}

bool SearchTexts::isPdf(const QString &name)
{
    // The same test as the first one in searchtext::attachmentSymbol(); the two must change
    // together, or a file could carry the PDF symbol without counting as a PDF.
    return name.toLower().endsWith(QStringLiteral(".pdf"));
}

QString SearchTexts::grouped(qint64 count)
{
    return tolm::grouped(count);
}

QString SearchTexts::selectedText(qint64 count)
{
    return regrouping(QCoreApplication::translate("SearchTexts", "%Ln selected", nullptr, int(count)), count);
}

QString SearchTexts::messagesSelectedText(qint64 count)
{
    return regrouping(QCoreApplication::translate("SearchTexts", "%Ln messages selected", nullptr, int(count)), count);
}

QString SearchTexts::pendingKindsText(qint64 count)
{
    return regrouping(QCoreApplication::translate("SearchTexts",
                                                  "Preparing search by attachment type: %Ln messages to go", nullptr,
                                                  int(count)),
                      count);
}

int SearchTexts::chipArrangement(double available, const QList<double> &chips, double status, double count,
                                 double notices)
{
    constexpr double row = 8;  // between the items of a row, and the least gap
    double three = 0;
    double two = 0;
    // The first three chips form one group and the remaining two the other, the split used by the
    // arrangements that break the chips over two rows.
    for (qsizetype i = 0; i < chips.size(); ++i)
        (i < 3 ? three : two) += chips[i];
    three += row * 2;
    two += row;
    // Chips of 60, 50, 40, 30 and 20 give three = 166, two = 58 and five = 232, which is their sum
    // of 200 and four gaps of 8.
    const double five = three + two + row;  // five chips, four spacings
    // Items side by side add up, items stacked take the widest. The first four entries use the
    // status as one item, the next three stack the count and the notices separately. The order is
    // the preference, so moving an entry changes the number returned for it.
    const double widths[] = {
        five + row + row + status,
        std::max(five, status),
        std::max(three, two + row + row + status),
        std::max({three, two, status}),
        std::max({five, count, notices}),
        std::max({three, two + row + row + count, notices}),
        std::max({three, two, count, notices}),
    };
    // With the widths above, a status of 100 and 240 available, the first entry needs 348 and
    // fails; the second needs 232 and fits, giving 2. With 200 available the third, 174, is the
    // first to fit.
    for (int i = 0; i < 7; ++i)
        if (widths[i] <= available)
            return i + 1;
    // Nothing is measured for the eighth arrangement; it is the answer when even the stacked ones
    // are too wide.
    return 8;
}

QVariantList SearchTexts::tips()
{
    struct Tip {
        QString shown;
        QString insert;
        QString meaning;
    };
    // Texts a translation may render in its own language (the engine also
    // reads Spanish operators); the others stand as they are.
    auto t = [](const char *text) { return QCoreApplication::translate("SearchTips", text); };
    // QT_TRANSLATE_NOOP only marks a literal for extraction and t() looks it up when the table is
    // built, so the context must be the same in both. The table is deliberately rebuilt on each
    // call: a static one would keep the language of the first.
    const Tip table[] = {
        {t(QT_TRANSLATE_NOOP("SearchTips", "from:name")), t(QT_TRANSLATE_NOOP("SearchTips", "from:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "Sender"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "to:name")), t(QT_TRANSLATE_NOOP("SearchTips", "to:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "Recipient (To or Cc)"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "subject:word")), t(QT_TRANSLATE_NOOP("SearchTips", "subject:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "In the subject"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "has:attachment")), t(QT_TRANSLATE_NOOP("SearchTips", "has:attachment")),
         t(QT_TRANSLATE_NOOP("SearchTips", "With attachments"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "has:pdf")), t(QT_TRANSLATE_NOOP("SearchTips", "has:pdf")),
         t(QT_TRANSLATE_NOOP("SearchTips", "With a PDF (or image, document, spreadsheet, presentation, archive)"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "filename:invoice")), t(QT_TRANSLATE_NOOP("SearchTips", "filename:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "Attachment name or extension"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "before:2026-01-31")), t(QT_TRANSLATE_NOOP("SearchTips", "before:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "Before a day"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "after:2026-01-01")), t(QT_TRANSLATE_NOOP("SearchTips", "after:")),
         t(QT_TRANSLATE_NOOP("SearchTips", "From a day on"))},
        {QStringLiteral("newer_than:7d"), QStringLiteral("newer_than:"),
         t(QT_TRANSLATE_NOOP("SearchTips", "In the last 7 days (d, w, m, y)"))},
        {QStringLiteral("older_than:1y"), QStringLiteral("older_than:"),
         t(QT_TRANSLATE_NOOP("SearchTips", "More than a year ago (d, w, m, y)"))},
        {QStringLiteral("is:deleted"), QStringLiteral("is:deleted"),
         t(QT_TRANSLATE_NOOP("SearchTips", "Deleted on the server, kept by Tolm"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "-word")), QStringLiteral("-"),
         t(QT_TRANSLATE_NOOP("SearchTips", "Without this word or operator"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "word OR word")), QStringLiteral("OR "),
         t(QT_TRANSLATE_NOOP("SearchTips", "Either one"))},
        {t(QT_TRANSLATE_NOOP("SearchTips", "\"exact phrase\"")), QStringLiteral("\""),
         t(QT_TRANSLATE_NOOP("SearchTips", "These words together"))},
    };
    QVariantList list;
    // The order of the table is the order of the list.
    for (const Tip &tip : table)
        list.append(QVariantMap{{QStringLiteral("shown"), tip.shown},
                                {QStringLiteral("insert"), tip.insert},
                                {QStringLiteral("meaning"), tip.meaning}});
    return list;
}

} // namespace tolm
