// The About window's version texts, the engine's version and its links.
#include "about_model.h"

#include "bridge/tolm_core.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Checks how a raw version becomes the one shown, that this build carries a version and a build,
// that the model takes over the engine's version, and which addresses its links give. The engine
// test compares the model with a status read directly from the core, so it needs a core that
// answers.
TEST(AboutModelTest, DisplayVersion)
{
    // The dash cases fix the cutting rule: text from a dash onwards goes, a leading dash is
    // skipped ("-rc1" gives "rc1"), and a text of dashes alone stays as it is.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "?"},      {"2.4.1", "2.4.1"}, {"2.4.1-beta.2", "2.4.1"}, {"1.2.0-beta.3", "1.2.0"},
        {"-rc1", "rc1"},          {"", ""},           {"--", "--"},              {"1.0--x", "1.0"},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(AboutModel::displayVersion(given), shown) << given.value_or("(none)").toStdString();
}

TEST(AboutModelTest, VersionAndBuildOfThisBuild)
{
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+$").match(AboutModel::version()).hasMatch())
        << AboutModel::version().toStdString();
    EXPECT_NE(AboutModel::build(), "?");
}

TEST(AboutModelTest, ShowsTheEnginesVersionFromItsStatus)
{
    const auto status = TolmCore::statusNow();
    ASSERT_TRUE(status) << status.error().description();
    ASSERT_FALSE(status->version.empty());

    AboutModel model;
    EXPECT_FALSE(model.engineVersionKnown());
    QSignalSpy changed(&model, &AboutModel::engineVersionChanged);
    model.refresh();
    // wait() counts only signals that arrive while it runs, so the version has to come through the
    // event loop after refresh() has returned, within ten seconds.
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(model.engineVersionKnown());
    EXPECT_EQ(model.engineVersion(), QString::fromStdString(status->version));
}

TEST(AboutModelTest, LinksOpenTheirAddresses)
{
    AboutModel model;
    model.setProperty("openExternally", false);
    QSignalSpy opened(&model, &AboutModel::opened);
    for (const char *link : {"website", "privacy", "support", "unknown"})
        model.open(QString::fromLatin1(link));
    // Four names are opened but "unknown" must emit nothing, which leaves three signals in the
    // order of the calls.
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened[0][0].toString(), "https://" + AboutModel::websiteHost());
    EXPECT_EQ(opened[1][0].toString(), "https://" + AboutModel::websiteHost() + "/privacy");
    EXPECT_EQ(opened[2][0].toString(), "mailto:" + AboutModel::supportAddress());
}

} // namespace
} // namespace tolm
