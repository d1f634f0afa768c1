// Isolating names and addresses, and format characters out of file names.
#include "services/bidi_text.h"

#include "services/address_text.h"

#include <QStringList>

namespace tolm::bidi {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool opensIsolate(char16_t c)
{
    return c == 0x2066 || c == 0x2067 || c == firstStrongIsolate;
}

} // namespace

QString isolated(QStringView text)
{
    if (text.isEmpty())
        return {};
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(firstStrongIsolate);
    int open = 0;
    for (const QChar c : text) {
        if (opensIsolate(c.unicode())) {
            ++open;
        } else if (c.unicode() == popDirectionalIsolate) {
            if (open == 0)
                continue;
            --open;
        }
        out += c;
    }
    out += QChar(popDirectionalIsolate);
    return out;
}

QString withoutIsolates(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!opensIsolate(c.unicode()) && c.unicode() != popDirectionalIsolate)
            out += c;
    return out;
}

QString isolatedAddresses(QStringView list)
{
    QStringList shown;
    for (const addresstext::Entry &entry : addresstext::entries(list)) {
        const QString address = withoutFormatCharacters(entry.address);
        QString one;
        if (!entry.name.isEmpty())
            one = isolated(addresstext::quotedName(entry.name));
        if (!address.isEmpty()) {
            if (!one.isEmpty())
                one += QStringLiteral(" <") + isolated(address) + u'>';
            else
                one = isolated(address);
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
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        const bool joiner = c == 0x200C || c == 0x200D;
        if (joiner || QChar::category(c) != QChar::Other_Format)
            out += text.mid(i, length);
        i += length - 1;
    }
    return out;
}

QString isolatedWithoutFormatCharacters(QStringView text)
{
    return isolated(withoutFormatCharacters(text));
}

QString inParagraphDirection(QStringView text, Qt::LayoutDirection direction)
{
    if (text.isEmpty())
        return {};
    const QChar mark(direction == Qt::RightToLeft ? 0x200F : 0x200E);
    return mark + text.toString();
}

} // namespace tolm::bidi
