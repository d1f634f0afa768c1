// The texts of the search page that follow rules: folder titles, sender
// names and addresses, short dates, the place line of a result, the people
// chip's value, result counts, notices, attachment titles and symbols, and
// byte counts. Pure functions of their arguments and the current language;
// any thread. SearchTexts offers them to QML.
#pragma once

#include "bridge/search_compile.h"
#include "index/search_filters.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <cstdint>
#include <optional>
#include <vector>

class QLocale;

namespace tolm::searchtext {

// A folder's name as shown: the localised name of its special kind, else
// the name without one leading "[Gmail]/" or "[Google Mail]/".
QString folderTitle(const QString &name, const std::optional<QString> &specialUse);

// The folder menu's order: the folders of each account together (accounts
// in the order they come), the inbox first, then the other folders of a
// special kind, then the rest; within each of these by the title shown
// (folderTitle), compared with the collation of `locale`, so that every
// language reads its own names in its own alphabetical order.
std::vector<FolderChoice> inMenuOrder(std::vector<FolderChoice> folders, const QLocale &locale);

// The sender's display name: the first of several senders (split at ", "
// outside quotes), a quoted name without its quotes and escapes, else the
// part before its "<" with blanks and quotation marks trimmed; the piece
// unchanged without a "<" or when it starts with one.
QString displayName(const QString &from);

// A day of a date range, always with its year (a range may cross one), as
// the date chip and the range's day pickers show it ("Dec 19, 2025").
QString rangeDay(const QDate &day);

// The first sender's bare address, or nothing.
std::optional<QString> senderAddress(const QString &from);

// Trims the characters of the space-separator category and the tab (not
// line breaks) from both ends.
QString trimBlanks(const QString &text);

// Day and abbreviated month, with the year only outside `now`'s year; in
// the local time zone and the current locale.
QString dateText(const QDateTime &date, const QDateTime &now);

// The account label and the folder's title, those present, joined by " · ".
QString whereText(const std::optional<QString> &account, const std::optional<QString> &folder,
                  const std::optional<QString> &specialUse);

// The people chip's value from the two people fields.
QString peopleValue(const QString &fromPerson, const QString &toPerson);

// "%lld results" / "More than %lld results" with the count grouped.
QString countText(std::int64_t loaded, bool more);

QString noticeText(SearchNotice notice);
QString attachmentTitle(AttachmentFilter filter);

// The symbol name of an attachment, by the ending of its name.
QString attachmentSymbol(const QString &name);

// A byte count in the file style: decimal units, zero spelled out.
QString byteCount(std::int64_t bytes);

// What the result area shows when it has no list: a search that could not
// run, an empty result of typed text (which may be misspelt), an empty
// result of the filters alone (nothing typed to check), or no mail at all.
struct Placeholder {
    QString kind;  // "failed", "text", "filters" or "none"
    QString title;
    QString detail;
};
Placeholder placeholder(bool failed, const QString &failureReason, const QString &text, bool hasFilters);


} // namespace tolm::searchtext

namespace tolm {

// The rule texts for the views.
class SearchTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Counts the language changes: a binding that reads it is made again
    // in each new language.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    explicit SearchTexts(QObject *parent = nullptr);
    int revision() const { return m_revision; }

    Q_INVOKABLE static QString folderTitle(const QString &name, const QString &specialUse);
    Q_INVOKABLE static QString displayName(const QString &from);
    // "account · folder" as a result row and the preview show where a
    // message lies (searchtext::whereText).
    Q_INVOKABLE static QString whereText(const QString &account, const QString &folder, const QString &specialUse);
    Q_INVOKABLE static QString dateText(const QString &internalDate);
    Q_INVOKABLE static QString longDate(const QString &isoDate, const QString &fallbackDate);
    // The local day of `moment` as a range's day (searchtext::rangeDay).
    Q_INVOKABLE static QString rangeDay(const QDateTime &moment);
    // The local day of `moment` in digits, as the date fields show it to be
    // edited (DateWords::numericDay), and the local start of the day typed
    // in that form: null when the text is not a day.
    Q_INVOKABLE static QString numericDay(const QDateTime &moment);
    Q_INVOKABLE static QVariant typedDay(const QString &text);
    Q_INVOKABLE static QString byteCount(qint64 bytes);
    Q_INVOKABLE static QString attachmentSymbol(const QString &name);
    Q_INVOKABLE static bool isPdf(const QString &name);
    Q_INVOKABLE static QString grouped(qint64 count);
    // "%1 selected" / "%1 messages selected" with the count grouped.
    Q_INVOKABLE static QString selectedText(qint64 count);
    Q_INVOKABLE static QString messagesSelectedText(qint64 count);
    // Which of the filter bar's eight arrangements fits the width: the
    // first whose width fits, else the last (1 to 8). `chips` holds the
    // five chips' widths; `status` is the count line with the notices
    // beside it, `notices` the widest notice.
    Q_INVOKABLE static int chipArrangement(double available, const QList<double> &chips, double status,
                                           double count, double notices);
    // The result area's placeholder: {kind, title, detail}
    // (searchtext::placeholder).
    Q_INVOKABLE static QVariantMap placeholder(bool failed, const QString &failureReason, const QString &text,
                                               bool hasFilters);
    // "Preparing search by attachment type: %n messages to go", grouped.
    Q_INVOKABLE static QString pendingKindsText(qint64 count);
    // The 14 search tips: {shown, insert, meaning}.
    Q_INVOKABLE static QVariantList tips();

signals:
    void revisionChanged();

private:
    int m_revision = 0;
};

} // namespace tolm
