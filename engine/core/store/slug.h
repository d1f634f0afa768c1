// Slugs: the file-system-safe directory names of accounts and folders in the
// archive ("accounts/<slug>/folders/<slug>/…"). Any display name becomes a
// valid slug; Latin letters with accents fold to ASCII, everything else
// separates words.
//
// Any thread may call these; they keep no state.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tolm::slug {

inline constexpr std::size_t kMaxSlugLength = 64;

// Always a valid slug, never empty ("unnamed" when nothing is left).
std::string slugify(std::string_view name);

// slugify(name), or it with "-2", "-3", … so the result is not in `taken`.
// `taken` is only read; the caller adds the result when it keeps it.
std::string unique_slug(std::string_view name, const std::set<std::string, std::less<>>& taken);

// 1-64 bytes matching [a-z0-9]+(-[a-z0-9]+)*, not a Windows device name.
bool is_valid_slug(std::string_view text);

// "con", "prn", "aux", "nul", "com1".."com9", "lpt1".."lpt9" (lower case only).
bool is_windows_reserved(std::string_view text);

}  // namespace tolm::slug
