// Labels of counts shown apart, cut from their translated phrase.
#include "services/count_phrase.h"

#include "services/grouped_number.h"
#include "services/locale_numbers.h"

#include <QStringList>

#include <utility>

namespace tolm::CountPhrase {

namespace {

// The words of `text` (split at runs of Unicode white space) joined by
// single spaces.
QString collapseWhiteSpace(const QString &text)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t codePoint = c.unicode();
        QString piece(c);
        // The pair is judged as one code point and added to the word whole; the ++i below steps
        // over its second half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            piece += text.at(++i);
        }
        if (LocaleNumbers::isWhiteSpace(codePoint)) {
            // The test drops the empty words that leading or repeated white space would make, and
            // the exchange leaves word empty for the next one.
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word += piece;
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words.join(u' ');
}

} // namespace

QString label(const QString &phrase, std::int64_t count, const QLocale &locale)
{
    // For a small count several of these are often the same text; trying it again does no harm,
    // since the first match returns.
    const QString renderings[] = {
        QString::number(count),
        GroupedNumber::string(count, locale),
        LocaleNumbers::standard(count, locale),
        LocaleNumbers::ungrouped(count, locale),
    };
    for (const QString &rendering : renderings) {
        const qsizetype at = LocaleNumbers::findFreeStanding(phrase, rendering);
        if (at < 0)
            continue;
        QString rest = phrase;
        // Removal leaves the white space around the number behind: "You have 3 messages" becomes
        // "You have", two spaces, "messages", which the collapse turns into "You have messages".
        rest.remove(at, rendering.size());
        return collapseWhiteSpace(rest);
    }
    return phrase;
}

} // namespace tolm::CountPhrase
