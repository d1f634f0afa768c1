/*
 * Turns counts and byte sizes into text for QML by handing each call to the shared formatting
 * helpers; it keeps no state.
 */
#include "count_text.h"
#include "date_words.h"

#include "services/count_phrase.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QLocale>

namespace tolm {

CountText::CountText(QObject *parent) : QObject(parent) {}

QString CountText::regroup(const QString &text, qint64 count)
{
    return regrouping(text, static_cast<std::int64_t>(count));
}

QString CountText::label(const QString &phrase, qint64 count)
{
    return CountPhrase::label(phrase, count, QLocale());
}

QString CountText::bytes(qint64 size)
{
    // A negative size counts as 0, so -5 reads as zero.
    return DateWords::bytes(std::max<qint64>(size, 0));
}

} // namespace tolm

#include "moc_count_text.cpp"
