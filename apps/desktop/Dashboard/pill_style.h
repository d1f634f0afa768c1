// The status pill's title, symbol and colour for an account's compact status
// and for a destination's state. Colours are the theme's names: "green",
// "accent", "orange", "red", "secondary" (Theme.statusColor() maps them).
#pragma once

#include <QString>

namespace tolm {

struct AccountPill;
struct DestinationState;

struct PillStyle {
    QString title;   // localised
    QString symbol;  // a name of the symbol table
    QString color;   // a theme colour name

    bool operator==(const PillStyle &) const = default;

    static PillStyle of(const AccountPill &pill);
    static PillStyle of(const DestinationState &state);
};

} // namespace tolm
