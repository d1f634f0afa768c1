// The address lists of the engine's records ("from", "to", "cc") read back
// into their entries. The engine writes each address as a display name
// followed by the address in angle brackets, as a name or an address alone,
// and puts a name between double quotes (with backslash escapes) when it
// holds a comma, an angle bracket, a quote or a semicolon; entries are joined
// by ", ". A comma inside a quoted name does not split.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tolm::addresstext {

struct Entry {
    QString raw;     // the entry as written, blanks trimmed
    QString name;    // the display name, quotes and escapes undone; may be empty
    QString address; // the address without its angle brackets; may be empty
};

// The entries of a list, in order; none for a list of blanks.
std::vector<Entry> entries(QStringView list);

// The text without the blanks (the space separators and the tab; not line
// breaks) at both ends.
QStringView trimmedBlanks(QStringView text);

// The name as the engine writes it: between quotes, with backslashes before
// quotes and backslashes, when it holds a comma, "<", ">", '"' or ";".
QString quotedName(QStringView name);

} // namespace tolm::addresstext
