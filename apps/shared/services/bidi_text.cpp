// Names, addresses and subjects without format characters, isolated.
#include "services/bidi_text.h"

#include "services/address_text.h"

#include <QStringList>

namespace tolm::bidi {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

// Covers the three opening controls only; withoutIsolates tests for the closing one itself.
bool opensIsolate(char16_t c)
{
    return c == 0x2066 || c == 0x2067 || c == firstStrongIsolate;
}

} // namespace

QString isolated(QStringView text)
{
    // Without its format characters (the isolates among them) no control in
    // the text can reach past its end or reorder its own words.
    const QString cleaned = withoutFormatCharacters(text);
    // No empty pair of isolates is returned, so isolatedAddresses can tell a missing name or
    // address with isEmpty.
    if (cleaned.isEmpty())
        return {};
    return QChar(firstStrongIsolate) + cleaned + QChar(popDirectionalIsolate);
}

QString withoutIsolates(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Single UTF-16 units are enough here: the isolates all lie below U+10000, and no half of a
    // surrogate pair equals one of them.
    for (const QChar c : text)
        if (!opensIsolate(c.unicode()) && c.unicode() != popDirectionalIsolate)
            out += c;
    return out;
}

QString isolatedAddresses(QStringView list)
{
    QStringList shown;
    for (const addresstext::Entry &entry : addresstext::entries(list)) {
        const QString address = isolated(entry.address);
        QString one = isolated(addresstext::quotedName(entry.name));
        // With both parts the entry reads "name <address>", the brackets standing outside the
        // isolates. With an address alone it is shown bare, and with a name alone the name stays.
        if (!address.isEmpty()) {
            if (!one.isEmpty())
                one += QStringLiteral(" <") + address + u'>';
            else
                one = address;
        }
        shown << one;
    }
    return shown.join(QStringLiteral(", "));
}

QString withoutFormatCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        // Some format characters, such as the tag characters at U+E0000 and up, take two units.
        // Looked at singly, each half has the category surrogate and would slip through. An
        // unpaired surrogate is kept for that same reason.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        const bool joiner = c == 0x200C || c == 0x200D;
        // The joiners are of category Cf themselves, so they need the exception.
        if (joiner || QChar::category(c) != QChar::Other_Format)
            out += text.mid(i, length);
        // The loop adds one itself; this skips the second half of a pair.
        i += length - 1;
    }
    return out;
}

QString inParagraphDirection(QStringView text, Qt::LayoutDirection direction)
{
    if (text.isEmpty())
        return {};
    const QChar mark(direction == Qt::RightToLeft ? 0x200F : 0x200E);
    return mark + text.toString();
}

} // namespace tolm::bidi
