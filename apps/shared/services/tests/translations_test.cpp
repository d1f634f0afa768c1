// The catalogues: the shared library carries its own Spanish (what the
// agent, which has no other, notifies in), and Qt's own texts come from
// Qt 6's per-module catalogue (qtbase_es.qm; qt_es.qm only points at it).
#include "services/translations.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace tolm {
namespace {

QString notifierText(const char *text) { return QCoreApplication::translate("tolm::Notifier", text); }
QString qtButton(const char *text) { return QCoreApplication::translate("QPlatformTheme", text); }

TEST(Translations, SpanishLoadsTheLibrarysOwnCatalogueAndQtsStandardButtons)
{
    ASSERT_GT(installTranslations(QStringLiteral("es"), {QStringLiteral("qtbase")}), 0);
    EXPECT_EQ(notifierText("First backup finished"), QStringLiteral("Primera copia terminada"));
    EXPECT_EQ(installedQtCatalogues(), QStringList{QStringLiteral("qtbase")})
        << "Qt's Spanish catalogue is missing: install qt6-translations-l10n (scripts/deps)";
    EXPECT_EQ(qtButton("Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(qtButton("Save"), QStringLiteral("Guardar"));

    // Back to English: nothing of the Spanish stays, and Qt needs none.
    installTranslations(QStringLiteral("en"), {QStringLiteral("qtbase")});
    EXPECT_EQ(notifierText("First backup finished"), QStringLiteral("First backup finished"));
    EXPECT_TRUE(installedQtCatalogues().isEmpty());
    EXPECT_EQ(qtButton("Cancel"), QStringLiteral("Cancel"));
}

TEST(Translations, AQtCatalogueTheSystemLacksIsLeftOutAndTheRestStillLoads)
{
    EXPECT_GT(installTranslations(QStringLiteral("es"), {QStringLiteral("qtnosuchmodule")}), 0);
    EXPECT_TRUE(installedQtCatalogues().isEmpty());
    EXPECT_EQ(notifierText("First backup finished"), QStringLiteral("Primera copia terminada"));
    installTranslations(QStringLiteral("en"));
}

// Counts the LanguageChange events the application receives.
class LanguageChanges : public QObject {
public:
    LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
            ++count;
        return false;
    }
};

// Every model that follows the language reads its texts again on each
// LanguageChange: a swap of a dozen catalogues is one change, not one per
// catalogue installed or removed.
TEST(Translations, ASwapOfTheCataloguesIsOneLanguageChange)
{
    LanguageChanges changes;
    ASSERT_GT(installTranslations(QStringLiteral("es"), {QStringLiteral("qtbase")}), 0);
    ASSERT_EQ(installedQtCatalogues(), QStringList{QStringLiteral("qtbase")});
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(notifierText("First backup finished"), QStringLiteral("Primera copia terminada"));
    installTranslations(QStringLiteral("en"), {QStringLiteral("qtbase")});
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(qtButton("Cancel"), QStringLiteral("Cancel"));
}

} // namespace
} // namespace tolm
