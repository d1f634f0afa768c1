// The program's Spanish (and any later) catalogues: every folder's
// catalogue and the shared library's are compiled into :/i18n as
// <name>_<language>.qm. installTranslations loads all of one language and
// drops those loaded before; "en" (the texts themselves) loads none.
#pragma once

#include <QString>

namespace tolm {

// Returns how many catalogues were loaded.
int installTranslations(const QString &language);

} // namespace tolm
