// Loading and swapping the translation catalogues of the program.
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include <memory>
#include <vector>

namespace tolm {

namespace {
std::vector<std::unique_ptr<QTranslator>> &loadedTranslators()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}
} // namespace

int installTranslations(const QString &language)
{
    auto &loaded = loadedTranslators();
    for (auto &translator : loaded)
        QCoreApplication::removeTranslator(translator.get());
    loaded.clear();
    // English is the texts' own language; its catalogues hold only the
    // singular and plural forms of texts with counts.
    const QString code = language.isEmpty() ? QStringLiteral("en") : language;
    const QDir folder(QStringLiteral(":/i18n"));
    const auto names = folder.entryList({QStringLiteral("*_%1.qm").arg(code)}, QDir::Files, QDir::Name);
    for (const auto &name : names) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(folder.filePath(name)) && QCoreApplication::installTranslator(translator.get()))
            loaded.push_back(std::move(translator));
    }
    return static_cast<int>(loaded.size());
}

} // namespace tolm
