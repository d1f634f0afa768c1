// The appearance preference in the application's settings file.
#include "services/appearance_choice.h"

#include "settings_file_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Checks how AppearanceChoice goes to and from the "appearance" key of a settings file. The load
// test writes raw JSON and reads it back through a fresh open(); the save test goes the other way
// and looks at the stored keys. The system choice is the fallback: a missing, misspelt or wrongly
// typed value loads as it, and saving it leaves no key at all.
class AppearanceChoiceTest : public test::SettingsFileTest {
protected:
    AppearanceChoiceTest() : SettingsFileTest("tolm-appearance") {}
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
        // The inner block ends this object's life before the file is opened again, so the checks
        // below read through a new one.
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
    // Only "appearance" may go: the unrelated "other" key has to outlive the save.
    EXPECT_FALSE(open().contains("appearance"));
    EXPECT_EQ(open().value("other"), 1);
}

TEST_F(AppearanceChoiceTest, NamesAndIds)
{
    ASSERT_EQ(AppearanceChoice::allCases.size(), 3u);
    EXPECT_EQ(AppearanceChoice::allCases[0].id(), "system");
    EXPECT_EQ(AppearanceChoice::allCases[1].id(), "light");
    EXPECT_EQ(AppearanceChoice::allCases[2].id(), "dark");
    // The system choice has an id but no appearance name; the other two use one word for both.
    EXPECT_EQ(AppearanceChoice::system().appearanceName(), std::nullopt);
    EXPECT_EQ(AppearanceChoice::light().appearanceName(), "light");
    EXPECT_EQ(AppearanceChoice::dark().appearanceName(), "dark");
}

} // namespace
} // namespace tolm
