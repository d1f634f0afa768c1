// The agent speaks the interface language that the person chose in the
// desktop program: what it posts (scheduled backups, health checks) comes
// from the shared library's catalogue, with that language's number formats.
#include "notifications/notifier.h"
#include "notifications/tolm_notice.h"
#include "services/grouped_number.h"
#include "services/language_choice.h"
#include "services/tolm_settings.h"
#include "services/translations.h"

#include "../../shared/services/tests/scoped_environment.h"
#include "temp_dir.h"

#include <QLocale>
#include <QSettings>

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(AgentLanguage, TheNoticesOfTheAgentAreInTheLanguageChosenInTheProgram)
{
    test::TempDir config("tolm-agent-language");
    test::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", config.path.string());
    // A session without a locale of its own, as under a bare service manager.
    environment.set("LANG", "C.UTF-8");
    environment.set("LC_ALL", std::nullopt);
    const QLocale saved;
    const NoticeLabels accounts{{1, "Trabajo"}};

    {
        const auto settings = TolmSettings::openStandard();
        LanguageChoice::localization(QStringLiteral("es")).save(*settings);
    }
    EXPECT_EQ(useInterfaceLanguage(), QStringLiteral("es"));
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    Notifier::Request first = Notifier::request(TolmNotice::firstCopyFinished(1), accounts, {});
    EXPECT_EQ(first.content.title, QStringLiteral("Primera copia terminada"));
    Notifier::Request failing = Notifier::request(TolmNotice::failingAccount(1, 1234), accounts, {});
    // Grouped as the region formats it (1.234 in Spain).
    EXPECT_EQ(failing.content.body, QStringLiteral("Las últimas %1 copias de \u2068Trabajo\u2069 han fallado. Abre Tolm para ver por qué.")
                                        .arg(grouped(1234)))
        << failing.content.body.toStdString();
    EXPECT_NE(grouped(1234), QStringLiteral("1234"));

    // The system's language once the choice is taken back: English here.
    {
        const auto settings = TolmSettings::openStandard();
        LanguageChoice::system().save(*settings);
    }
    EXPECT_EQ(useInterfaceLanguage(), QStringLiteral("en"));
    first = Notifier::request(TolmNotice::firstCopyFinished(1), accounts, {});
    EXPECT_EQ(first.content.title, QStringLiteral("First backup finished"));
    installTranslations(QStringLiteral("en"));
    QLocale::setDefault(saved);
}

} // namespace
} // namespace tolm
