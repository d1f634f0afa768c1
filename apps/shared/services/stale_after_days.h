// The choices for "days without a backup before an account counts as
// stale", shared by the settings that store the choice and the health
// checks that apply it. 0 turns the checks off.
#pragma once

#include <array>

namespace tolm::AccountHealth {

inline constexpr std::array<int, 7> staleAfterChoices{0, 1, 2, 3, 5, 7, 14};
inline constexpr int defaultStaleAfterDays = 3;

} // namespace tolm::AccountHealth
