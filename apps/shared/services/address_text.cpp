// Reading the engine's address lists.
#include "services/address_text.h"

namespace tolm::addresstext {

namespace {

// Splits an address list at the separators outside quotes and takes each piece apart into a name
// and an address. entries() drives this: pieces() cuts the list into views of the caller's text,
// entry() copies what it needs out of each, and empty results are dropped. No input is refused; an
// unclosed quote simply runs to the end. quotedName() goes the other way, with the same quotes and
// backslashes.
bool isBlank(QChar c)
{
    // By category the tab is a control character, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

// The pieces between the separators ", " that stand outside quotes.
std::vector<QStringView> pieces(QStringView list)
{
    std::vector<QStringView> out;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        // Skips the escaped character, so that \" inside a name does not end the quotes.
        if (quoted && c == u'\\') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u',' && i + 1 < list.size() && list[i + 1] == u' ') {
            // In "A, B", C with its quotes, the comma at index 2 is passed over; the one at 6 ends
            // the piece and the next starts at 8.
            out.push_back(list.mid(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    // Added even when empty, so an empty list gives one empty piece, which entries() drops.
    out.push_back(list.mid(start));
    return out;
}

Entry entry(QStringView piece)
{
    Entry e;
    const QStringView raw = trimmedBlanks(piece);
    e.raw = raw.toString();
    // Staying 0 means that there was no quoted name, which the branches below test.
    qsizetype nameEnd = 0;
    if (raw.startsWith(u'"')) {
        // A quoted name: up to its closing quote, escapes undone.
        qsizetype i = 1;
        for (; i < raw.size() && raw[i] != u'"'; ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size())
                ++i;
            e.name += raw[i];
        }
        nameEnd = i < raw.size() ? i + 1 : i;
    }
    // Searching only after the quoted name keeps angle brackets inside the quotes from being taken
    // for the address.
    const QStringView rest = raw.mid(nameEnd);
    const qsizetype open = rest.lastIndexOf(u'<');
    const qsizetype close = rest.lastIndexOf(u'>');
    if (open >= 0 && close > open) {
        e.address = trimmedBlanks(rest.mid(open + 1, close - open - 1)).toString();
        if (nameEnd == 0)
            e.name = trimmedBlanks(rest.left(open)).toString();
    } else if (nameEnd == 0) {
        // One word alone is an address when it looks like one.
        if (raw.contains(u'@') && !raw.contains(u' '))
            e.address = raw.toString();
        else
            e.name = raw.toString();
    }
    return e;
}

} // namespace

std::vector<Entry> entries(QStringView list)
{
    std::vector<Entry> out;
    for (const QStringView piece : pieces(list)) {
        Entry e = entry(piece);
        if (!e.raw.isEmpty())
            out.push_back(std::move(e));
    }
    return out;
}

QString quotedName(QStringView name)
{
    const bool needsQuotes = name.contains(u',') || name.contains(u'<') || name.contains(u'>') ||
                             name.contains(u'"') || name.contains(u';');
    if (!needsQuotes)
        return name.toString();
    QString out = QStringLiteral("\"");
    for (const QChar c : name) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace tolm::addresstext
