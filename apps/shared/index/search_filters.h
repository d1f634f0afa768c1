// What the search page offers beside its results: the folders of its folder
// filter, the account labels of its account filter (both read by
// TolmIndex), the width rule of the split between the result list and the
// message preview, and the rule whether newly indexed mail reloads the
// results. The two rules are pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

// One folder offered by the folder filter.
struct FolderChoice {
    std::int64_t id = 0;
    std::int64_t accountID = 0;
    std::string name{};  // the folder's decoded name on the server
    std::optional<std::string> specialUse{};

    bool operator==(const FolderChoice &) const = default;
};

// One account offered by the account filter.
struct AccountLabel {
    std::int64_t id = 0;
    std::string label{};

    bool operator==(const AccountLabel &) const = default;
};

// Widths of the result list beside the preview, in points.
namespace SplitLayout {
inline constexpr double defaultList = 400;
inline constexpr double minList = 300;
inline constexpr double minPreview = 360;

// The list width to use for a wanted width in the available width: never
// below minList, and leaving minPreview for the preview when there is room.
double clamp(double wanted, double available);
} // namespace SplitLayout

namespace SearchRefreshRule {
// Whether newly indexed mail should reload the shown results: always when
// nothing is shown; otherwise only while nothing is selected, at most one
// page is loaded and the list is at its top (or that is not known).
bool refreshOnNewMail(int shown, std::optional<bool> atTop, int pagesLoaded, int selected);
} // namespace SearchRefreshRule

} // namespace tolm
