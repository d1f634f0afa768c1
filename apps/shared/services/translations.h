// The programs' translation catalogues: the shared library's, the desktop
// model's and every view folder's are compiled into :/i18n as
// <name>_<language>.qm (each library carries its own), and Qt's own
// catalogues (qtbase: the standard buttons and the file dialogs) come from
// Qt's translations folder where the system has them.
//
// GUI thread (or the main thread before the event loop runs).
#pragma once

#include <QString>
#include <QStringList>

namespace tolm {

// Loads every program catalogue of `language` and, with `qtCatalogues`,
// those of Qt's own ("qtbase" gives "qtbase_es.qm"); drops the catalogues
// loaded before. "en" (the texts themselves) loads the program's English
// catalogues (plural forms only) and none of Qt's. The program's are asked
// first, so that it can word a text of Qt's itself (Qt Quick's file dialog:
// Components/i18n/qt_dialogs_es.ts). The application hears of the swap with
// one LanguageChange, after the last catalogue is in. Returns how many of
// the program's catalogues were loaded.
int installTranslations(const QString &language, const QStringList &qtCatalogues = {});

// The Qt catalogues that the last installTranslations loaded ("qtbase").
QStringList installedQtCatalogues();

// The language the interface speaks: the one chosen in the desktop
// program's settings, or the system's preferred one that the program
// speaks, else English. Both programs read it at start.
QString interfaceLanguage();

// At a program's start: interfaceLanguage() made the default locale's
// language (InterfaceLocale::apply) and its catalogues installed, with
// `qtCatalogues`. Gives the language.
QString useInterfaceLanguage(const QStringList &qtCatalogues = {});

} // namespace tolm
