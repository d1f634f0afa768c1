// The appearance and the interface language as the settings write them
// through the model: stored in the program's own settings on every write,
// the appearance put into effect each time, and both read back by the next
// model.
#include "app_model_fixture.h"

#include <QSettings>
#include <QSignalSpy>

namespace tolm::test {
namespace {

class AppModelPreferences : public AppModelTest {
protected:
    AppModel::Options recordingOptions()
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        opts.applyAppearance = [this](AppearanceChoice choice) { m_applied.push_back(choice); };
        return opts;
    }
    std::vector<AppearanceChoice> m_applied;
};

TEST_F(AppModelPreferences, TheAppearanceIsSavedAndAppliedOnEveryWrite)
{
    AppModel &model = makeModel(recordingOptions());
    EXPECT_EQ(model.appearanceId(), QStringLiteral("system"));
    QSignalSpy changed(&model, &AppModel::appearanceChanged);

    model.setAppearanceId(QStringLiteral("dark"));
    EXPECT_EQ(model.appearance(), AppearanceChoice::dark());
    EXPECT_EQ(TolmSettings::openStandard()->value("appearance").toString(), QStringLiteral("dark"));
    // The same value again: applied again, but no view is told of a change.
    model.setAppearanceId(QStringLiteral("dark"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_applied, (std::vector<AppearanceChoice>{AppearanceChoice::dark(), AppearanceChoice::dark()}));
    // A word that names no appearance changes nothing.
    model.setAppearanceId(QStringLiteral("sepia"));
    EXPECT_EQ(model.appearance(), AppearanceChoice::dark());
    EXPECT_EQ(m_applied.size(), 2u);

    // The next run starts with it; the system's choice removes the key.
    AppModel &next = makeModel(recordingOptions());
    EXPECT_EQ(next.appearance(), AppearanceChoice::dark());
    next.setAppearance(AppearanceChoice::system());
    EXPECT_FALSE(TolmSettings::openStandard()->contains("appearance"));
}

TEST_F(AppModelPreferences, TheLanguageIsSavedForTheNextStart)
{
    AppModel &model = makeModel(recordingOptions());
    EXPECT_EQ(model.languageId(), QStringLiteral("system"));
    model.setLanguageId(QStringLiteral("es"));
    EXPECT_EQ(model.languageId(), QStringLiteral("es"));
    // Not a shipped translation: ignored.
    model.setLanguageId(QStringLiteral("xx"));
    EXPECT_EQ(model.languageId(), QStringLiteral("es"));

    AppModel &next = makeModel(recordingOptions());
    EXPECT_EQ(next.languageId(), QStringLiteral("es"));
    next.setLanguageId(QStringLiteral("system"));
    AppModel &third = makeModel(recordingOptions());
    EXPECT_TRUE(third.language().isSystem());
}

} // namespace
} // namespace tolm::test
