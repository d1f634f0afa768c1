// Values the model derives without any engine: the Microsoft client id of
// the app info.
#include "app_model.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(AppModelValues, MicrosoftClientIdIsTrimmedAndUnfilledSettingsAreNone)
{
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {std::string(""), std::nullopt},
        {std::string("   "), std::nullopt},
        {std::string("$(TOLM_MS_CLIENT_ID)"), std::nullopt},
        {std::string("  1234-abcd \t"), std::string("1234-abcd")},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(AppModel::microsoftClientID(value), expected) << value.value_or("(none)");
}

} // namespace
} // namespace tolm
