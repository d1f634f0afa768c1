// Loading and swapping the translation catalogues of the programs.
#include "services/translations.h"

#include "services/interface_locale.h"
#include "services/language_choice.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <memory>
#include <vector>

namespace tolm {

namespace {

struct Loaded {
    std::vector<std::unique_ptr<QTranslator>> translators;
    QStringList qtCatalogues;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

// Each translator installed or removed sends the application a
// LanguageChange, and every model that follows the language reads its texts
// again on each: while it lives, this holds them back, and at its end the
// application hears of the whole swap once.
class OneLanguageChange : public QObject {
public:
    OneLanguageChange()
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(this);
    }
    OneLanguageChange(const OneLanguageChange &) = delete;
    OneLanguageChange &operator=(const OneLanguageChange &) = delete;
    ~OneLanguageChange() override
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        application->removeEventFilter(this);
        if (m_held) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(application, &change);
        }
    }

protected:
    // The filter installed last is asked first: the models' own filters
    // never see the held events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::LanguageChange)
            return false;
        m_held = true;
        return true;
    }

private:
    bool m_held = false;
};

bool install(Loaded &state, std::unique_ptr<QTranslator> translator)
{
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    state.translators.push_back(std::move(translator));
    return true;
}

} // namespace

int installTranslations(const QString &language, const QStringList &qtCatalogues)
{
    Loaded &state = loaded();
    const OneLanguageChange oneChange;
    for (auto &translator : state.translators)
        QCoreApplication::removeTranslator(translator.get());
    state.translators.clear();
    state.qtCatalogues.clear();
    // English is the texts' own language; its catalogues hold only the
    // singular and plural forms of texts with counts, and Qt needs none.
    const QString code = language.isEmpty() ? QStringLiteral("en") : language;
    // Qt's first: the translator installed last is asked first, so the
    // program's words win where it words one of Qt's texts itself. Qt 6
    // keeps one catalogue per module ("qtbase_es.qm"); "qt_es.qm" only
    // points at them.
    if (code != QLatin1String("en")) {
        const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const QString &catalogue : qtCatalogues) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QLocale(code), catalogue, QStringLiteral("_"), qtFolder) &&
                install(state, std::move(translator)))
                state.qtCatalogues << catalogue;
        }
    }
    int program = 0;
    const QDir folder(QStringLiteral(":/i18n"));
    const auto names = folder.entryList({QStringLiteral("*_%1.qm").arg(code)}, QDir::Files, QDir::Name);
    for (const auto &name : names) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(folder.filePath(name)) && install(state, std::move(translator)))
            ++program;
    }
    return program;
}

QStringList installedQtCatalogues()
{
    return loaded().qtCatalogues;
}

QString interfaceLanguage()
{
    const std::unique_ptr<QSettings> settings = TolmSettings::openStandard();
    const QStringList available = LanguageChoice::shippedLocalizations;
    const LanguageChoice choice = LanguageChoice::load(*settings, available);
    return choice.resolved(QLocale::system().uiLanguages(), available, LanguageChoice::developmentLocalization);
}

QString useInterfaceLanguage(const QStringList &qtCatalogues)
{
    const QString language = interfaceLanguage();
    InterfaceLocale::apply(language);
    installTranslations(language, qtCatalogues);
    return language;
}

} // namespace tolm
