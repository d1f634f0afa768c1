// The Settings window's tables: the desktop settings tools, the remembered
// tab, the notification caption, the agent status line and the language the
// next start shows.
#include "settings_model.h"
#include "system_settings.h"

#include "services/tolm_settings.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace tolm {
namespace {

using Pane = SystemSettings::Pane;

// The desktop's name is passed in as an argument, so neither the environment nor the installed
// programs affect this table.
TEST(SystemSettingsTest, PicksTheToolOfTheFirstKnownDesktop)
{
    struct Case {
        const char *desktop;
        Pane pane;
        std::optional<QStringList> command;
    };
    // Names are separated by colons, compared without regard to case, and the first known one
    // decides. "Sway:GNOME" passes over the unknown Sway and gets GNOME's tool, while "MATE:GNOME"
    // stops at MATE, which is known but has no such page, and gets nothing.
    const Case cases[] = {
        {"GNOME", Pane::Notifications, QStringList{"gnome-control-center", "notifications"}},
        {"ubuntu:GNOME", Pane::Language, QStringList{"gnome-control-center", "region"}},
        {"Budgie:GNOME", Pane::Notifications, QStringList{"budgie-control-center", "notifications"}},
        {"KDE", Pane::Notifications, QStringList{"systemsettings", "kcm_notifications"}},
        {"kde", Pane::Language, QStringList{"systemsettings", "kcm_regionandlang"}},
        {"X-Cinnamon", Pane::Language, QStringList{"cinnamon-settings", "language"}},
        {"XFCE", Pane::Notifications, QStringList{"xfce4-notifyd-config"}},
        // A desktop without such a page, an unknown one, none at all.
        {"XFCE", Pane::Language, std::nullopt},
        {"MATE:GNOME", Pane::Notifications, std::nullopt},
        {"Hyprland", Pane::Notifications, std::nullopt},
        {"Sway:GNOME", Pane::Notifications, QStringList{"gnome-control-center", "notifications"}},
        {"", Pane::Language, std::nullopt},
        // Nothing of the variable ever reaches the argument list.
        {"GNOME;rm -rf ~", Pane::Notifications, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemSettings::command(c.pane, QString::fromLatin1(c.desktop)), c.command)
            << c.desktop << " " << int(c.pane);
}

TEST(SystemSettingsTest, NothingToOpenWhenTheToolIsNotInstalled)
{
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // The environment belongs to the whole process, so the real PATH is kept here and put back
    // before the next check.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    // GNOME does have a command for this pane, so the empty result comes from the search in PATH.
    EXPECT_FALSE(SystemSettings::installedCommand(Pane::Notifications));
    EXPECT_FALSE(SystemSettings().open(Pane::Notifications));
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", "Hyprland");
    // Here PATH is whole again, and it is the desktop without a known tool that leaves nothing to
    // open.
    EXPECT_FALSE(SystemSettings().canOpen(Pane::Language));
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST(SettingsModelTest, TabIsRememberedAndUnknownTagsOpenGeneral)
{
    test::TempDir home("tolm-settings-tab");
    // Set before the first model is made, so that the settings are read from and written to the
    // temporary folder and not the user's own.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path.string()));
    {
        // The block destroys this model before the next one is made, so the tab can only come back
        // from the stored settings.
        SettingsModel fresh;
        EXPECT_EQ(fresh.tab(), "general");
        fresh.setTab("advanced");
    }
    EXPECT_EQ(SettingsModel().tab(), "advanced") << "a new window opens on the last tab chosen";

    // Another page chooses the tab before it opens the window.
    TolmSettings::openStandard()->setValue("settingsTab", "destinations");
    EXPECT_EQ(SettingsModel().tab(), "destinations");

    // "sharing" is not a tab the model knows; the stored value is passed over and the window opens
    // on General.
    TolmSettings::openStandard()->setValue("settingsTab", "sharing");
    EXPECT_EQ(SettingsModel().tab(), "general");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsModelTest, NotificationCaptionFollowsTheStatus)
{
    using S = SettingsModel::Authorization;
    struct Case {
        std::optional<S> status;
        const char *caption;
    };
    // A missing status, notDetermined and ephemeral share one caption; provisional counts as on.
    const Case cases[] = {{std::nullopt, "Tolm hasn’t asked yet"},   {S::notDetermined, "Tolm hasn’t asked yet"},
                          {S::denied, "Notifications are off"},      {S::authorized, "Notifications are on"},
                          {S::provisional, "Notifications are on"}, {S::ephemeral, "Tolm hasn’t asked yet"}};
    for (const Case &c : cases)
        EXPECT_EQ(SettingsModel::notificationText(c.status), QString::fromUtf8(c.caption));

    // Only a status that was read as not determined offers "Allow".
    SettingsModel model;
    // Before any status is read this is true, although the caption for that case says Tolm hasn't
    // asked yet: the caption and the offer to allow follow different rules.
    EXPECT_TRUE(model.notificationsAsked());
    model.setNotificationStatusName("notDetermined");
    EXPECT_FALSE(model.notificationsAsked());
    model.setNotificationStatusName("denied");
    EXPECT_TRUE(model.notificationsAsked());
}

TEST(SettingsModelTest, AgentLineAndSymbolFollowTheState)
{
    struct Case {
        AgentState state;
        bool running;
        const char *text;
        const char *symbol;
    };
    // The running flag changes the text only between the two rows for "on". The last row shows
    // that a missing agent is reported as missing even while one runs. The symbol depends on the
    // state alone, so both "on" rows share one.
    const Case cases[] = {
        {AgentState::off, false, "Off", "pause.circle"},
        {AgentState::on, true, "Running", "checkmark.circle"},
        {AgentState::on, false, "Enabled; starting…", "checkmark.circle"},
        {AgentState::needsApproval, false, "Waiting for approval", "exclamationmark.triangle"},
        {AgentState::missing, true, "Missing from this copy of Tolm", "xmark.octagon"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SettingsModel::agentText(c.state, c.running), QString::fromUtf8(c.text));
        EXPECT_EQ(SettingsModel::agentSymbol(c.state), QString::fromLatin1(c.symbol));
    }
}

TEST(SettingsModelTest, NextLanguageIsTheChoiceOrTheSystemsMatch)
{
    struct Case {
        const char *choice;
        QStringList preferred;
        const char *next;
    };
    // An explicit choice wins over the system's list. For "system" the list is searched in order
    // and the region is ignored: "es-MX" gives "es", and with "de-DE", "en-GB" the first is passed
    // over and the second gives "en".
    const Case cases[] = {
        {"es", {"en-US"}, "es"},
        {"en", {"es-ES"}, "en"},
        {"system", {"es-MX", "en-US"}, "es"},
        {"system", {"de-DE", "en-GB"}, "en"},
        // No preferred language is shipped: the language Tolm is written in.
        {"system", {"de-DE", "fr-FR"}, "en"},
        {"system", {}, "en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsModel::nextLanguage(QString::fromLatin1(c.choice), c.preferred), c.next)
            << c.choice << " " << c.preferred.join(',').toStdString();
}

TEST(SettingsModelTest, RelaunchIsOfferedOnlyWhenTheNextLanguageDiffers)
{
    SettingsModel model;
    // Starting from the model's own answer keeps the test independent of the language of the
    // machine it runs on.
    model.setLaunchLanguage(model.nextLanguage());
    EXPECT_FALSE(model.relaunchNeeded());
    // Takes whichever of the two languages the next start would not show, so the two are sure to
    // differ.
    model.setLaunchLanguage(model.nextLanguage() == "es" ? "en" : "es");
    EXPECT_TRUE(model.relaunchNeeded());
}

} // namespace
} // namespace tolm
