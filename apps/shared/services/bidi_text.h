// Names, addresses, subjects and file names from a message, made safe to
// show beside other text: Unicode's bidirectional controls inside a name can
// reorder what stands after it ("report<RLO>fdp.exe" reads as
// "reportexe.pdf"; an override in a sender's name turns the address round).
//
// - isolated: the text between FIRST STRONG ISOLATE and POP DIRECTIONAL
//   ISOLATE, so that nothing inside it reorders what stands around it. A
//   POP DIRECTIONAL ISOLATE in the text that would close the isolate early is
//   left out.
// - isolatedAddresses: an address list (the engine's "from", "to", "cc")
//   with each name and each address isolated on its own, and the addresses
//   without format characters (an address never needs one).
// - withoutFormatCharacters: the text without the invisible format
//   characters (Unicode category Cf) that can reorder or hide text, which a
//   file name never needs; ZERO WIDTH NON-JOINER and ZERO WIDTH JOINER stay
//   (the spelling of Persian, Indic names and emoji needs them).
//
// Every view that shows a name, address or subject from a message uses
// these. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace tolm::bidi {

QString isolated(QStringView text);
// The text without isolate controls, for an accessible name: a screen
// reader speaks each isolated piece in its own direction anyway.
QString withoutIsolates(QStringView text);
QString isolatedAddresses(QStringView list);
QString withoutFormatCharacters(QStringView text);

} // namespace tolm::bidi
