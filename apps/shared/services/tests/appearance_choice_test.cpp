// The appearance preference in the application's settings file.
#include "services/appearance_choice.h"

#include "services/json_settings_format.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>

namespace tolm {
namespace {

class AppearanceChoiceTest : public testing::Test {
protected:
    // Each text goes to a file of its own: QSettings keeps what it read of a
    // path and reads it again only when the file's size or time changed, and
    // two texts of one length written within the clock's step look the same.
    void storeRaw(const std::string &json)
    {
        file = folder / ("Tolm-" + std::to_string(++stored) + ".conf");
        std::ofstream(file) << json;
    }
    QSettings open() const { return {QString::fromStdString(file.string()), JsonSettingsFormat::format()}; }

    test::TempDir folder{"tolm-appearance"};
    std::filesystem::path file = folder / "Tolm.conf";
    int stored = 0;
};

TEST_F(AppearanceChoiceTest, OnlyLightAndDarkLoadAsThemselves)
{
    const struct {
        const char *stored;
        AppearanceChoice choice;
    } cases[] = {
        {R"({"appearance": "light"})", AppearanceChoice::light()},
        {R"({"appearance": "dark"})", AppearanceChoice::dark()},
        {R"({"appearance": "system"})", AppearanceChoice::system()},
        {R"({"appearance": "Dark"})", AppearanceChoice::system()},
        {R"({"appearance": "sepia"})", AppearanceChoice::system()},
        {R"({"appearance": ["dark"]})", AppearanceChoice::system()},
        {R"({"appearance": 1})", AppearanceChoice::system()},
        {R"({})", AppearanceChoice::system()},
    };
    for (const auto &c : cases) {
        storeRaw(c.stored);
        EXPECT_EQ(AppearanceChoice::load(open()), c.choice) << c.stored;
    }
}

TEST_F(AppearanceChoiceTest, SavingTheSystemChoiceRemovesTheKey)
{
    {
        auto settings = open();
        settings.setValue("other", 1);
        AppearanceChoice::dark().save(settings);
    }
    EXPECT_EQ(open().value("appearance"), "dark");
    EXPECT_EQ(AppearanceChoice::load(open()), AppearanceChoice::dark());
    {
        auto settings = open();
        AppearanceChoice::system().save(settings);
    }
    EXPECT_FALSE(open().contains("appearance"));
    EXPECT_EQ(open().value("other"), 1);
}

TEST_F(AppearanceChoiceTest, NamesAndIds)
{
    ASSERT_EQ(AppearanceChoice::allCases.size(), 3u);
    EXPECT_EQ(AppearanceChoice::allCases[0].id(), "system");
    EXPECT_EQ(AppearanceChoice::allCases[1].id(), "light");
    EXPECT_EQ(AppearanceChoice::allCases[2].id(), "dark");
    EXPECT_EQ(AppearanceChoice::system().appearanceName(), std::nullopt);
    EXPECT_EQ(AppearanceChoice::light().appearanceName(), "light");
    EXPECT_EQ(AppearanceChoice::dark().appearanceName(), "dark");
}

} // namespace
} // namespace tolm
