// The file dialogs go to the desktop's file chooser portal where one answers
// (a mocked org.freedesktop.portal.FileChooser on a private bus, driven by a
// small program that opens the program's Save dialog), and stay Qt Quick's
// own where none does or where the person chose a platform theme.
#include "file_chooser_portal.h"

#include "dbus_mock.h"
#include "temp_dir.h"

#include "../../../shared/services/tests/scoped_environment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

namespace tolm {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalTemplate =
    QStringLiteral(TOLM_SOURCE_DIR "/apps/desktop/Components/tests/file_chooser_portal.py");

std::unique_ptr<test::DBusMock> startPortal(test::PrivateBus &bus, const QString &parameters)
{
    return test::DBusMock::startTemplate(bus, portalTemplate, portalService, parameters);
}

TEST(FileChooserPortal, IsChosenOnlyWhenAPortalThatAlsoChoosesFoldersAnswers)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    test::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus->address().toStdString());
    environment.set("QT_QPA_PLATFORMTHEME", std::nullopt);

    // No portal on the bus: Qt Quick's own dialogs.
    EXPECT_EQ(FileChooserPortal::version(), 0u);
    EXPECT_FALSE(FileChooserPortal::useWhenPresent());
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"));

    // A portal too old to choose folders is left alone as well.
    {
        auto old = startPortal(*bus, R"({"version": 2})");
        ASSERT_TRUE(old);
        EXPECT_EQ(FileChooserPortal::version(), 2u);
        EXPECT_FALSE(FileChooserPortal::useWhenPresent());
    }

    auto portal = startPortal(*bus, R"({"version": 3})");
    ASSERT_TRUE(portal);
    // A platform theme the person chose stands.
    environment.set("QT_QPA_PLATFORMTHEME", "gtk3");
    EXPECT_FALSE(FileChooserPortal::useWhenPresent());
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    FileChooserPortal::forgetEnvironment();
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));

    environment.set("QT_QPA_PLATFORMTHEME", std::nullopt);
    EXPECT_TRUE(FileChooserPortal::useWhenPresent());
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"), QStringLiteral("xdgdesktopportal"));
    // Programs started later choose afresh.
    FileChooserPortal::forgetEnvironment();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"));
}

TEST(FileChooserPortal, TheSaveDialogIsThePortalsWithTheNameTheHomeFolderAndTheVerbSave)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    const struct {
        const char *language;
        const char *verb;
    } cases[] = {{"en", "Save"}, {"es", "Guardar"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        test::TempDir home("tolm-chooser");
        const QString chosen =
            QStringLiteral("file://") + QString::fromStdString((home.path / "Documents" / "key.txt").string());
        auto portal = startPortal(*bus, QStringLiteral(R"({"chosen": "%1"})").arg(chosen));
        ASSERT_TRUE(portal);

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
        env.insert("HOME", QString::fromStdString(home.path.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QT_QPA_PLATFORMTHEME");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(TOLM_FILE_CHOOSER_PROBE), {QString::fromLatin1(c.language)});
        // A guard against a hang, not a measure of speed.
        ASSERT_TRUE(probe.waitForFinished(120000)) << probe.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const QString err = QString::fromUtf8(probe.readAllStandardError());
        EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.startsWith(QStringLiteral("portal\n"))) << out.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("chosen ") + chosen)) << err.toStdString();

        const std::vector<test::MockCall> calls =
            portal->calls(QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("SaveFile"));
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].arguments.size(), 3);
        EXPECT_EQ(calls[0].arguments[1].toString(), QStringLiteral("Save the recovery key"));
        const QVariantMap options = calls[0].arguments[2].toMap();
        EXPECT_EQ(options.value("current_name").toString(), QStringLiteral("key.txt"));
        EXPECT_EQ(options.value("accept_label").toString(), QString::fromUtf8(c.verb));
        // The folder travels as bytes with a closing NUL.
        const QVariant folderValue = options.value("current_folder");
        QByteArray folder = folderValue.toByteArray();
        if (folderValue.userType() != QMetaType::QByteArray)
            for (const QVariant &byte : folderValue.toList())
                folder.append(static_cast<char>(byte.toInt()));
        EXPECT_EQ(folder, QByteArray(home.path.c_str()) + '\0');
    }
}

} // namespace
} // namespace tolm
