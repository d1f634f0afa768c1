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
// - isolatedWithoutFormatCharacters: both, as a subject or a file name from
//   a message is shown: an override inside it can neither reorder its own
//   words ("invoice<RLO>gnp.exe" reading "invoiceexe.png") nor what stands
//   after it.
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
QString isolatedWithoutFormatCharacters(QStringView text);
// The text as a paragraph that runs in `direction` whatever it holds: a
// LEFT-TO-RIGHT (RIGHT-TO-LEFT) MARK before it. Qt's text documents (a
// TextEdit's) take a paragraph's direction from its first strong character
// even inside an isolate, so a line of isolated names that starts with a
// Hebrew one would run right to left, its entries in reverse order.
QString inParagraphDirection(QStringView text, Qt::LayoutDirection direction);

} // namespace tolm::bidi
