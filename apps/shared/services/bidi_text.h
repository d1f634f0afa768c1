// Names, addresses, subjects and file names from a message, made safe to
// show beside other text: Unicode's bidirectional controls inside a name can
// reorder what stands after it ("report<RLO>fdp.exe" reads as
// "reportexe.pdf"; an override in a sender's name turns the address round).
//
// - isolated: the text without its invisible format characters (below),
//   between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE: an override
//   inside it can neither reorder its own words ("<RLO>moc.knab" reading
//   "bank.com", "invoice<RLO>gnp.exe" reading "invoiceexe.png") nor what
//   stands after it. Empty when nothing but format characters is left.
// - isolatedAddresses: an address list (the engine's "from", "to", "cc")
//   with each name and each address isolated on its own.
// - withoutFormatCharacters: the text without the invisible format
//   characters (Unicode category Cf) that can reorder or hide text, which a
//   name, an address, a subject or a file name never needs; ZERO WIDTH
//   NON-JOINER and ZERO WIDTH JOINER stay (the spelling of Persian, Indic
//   names and emoji needs them).
//
// Every view and notice that shows a name, address, label, subject or file
// name uses isolated (or isolatedAddresses). Pure functions; any thread.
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
// The text as a paragraph that runs in `direction` whatever it holds: a
// LEFT-TO-RIGHT (RIGHT-TO-LEFT) MARK before it. Qt's text documents (a
// TextEdit's) take a paragraph's direction from its first strong character
// even inside an isolate, so a line of isolated names that starts with a
// Hebrew one would run right to left, its entries in reverse order.
QString inParagraphDirection(QStringView text, Qt::LayoutDirection direction);

} // namespace tolm::bidi
