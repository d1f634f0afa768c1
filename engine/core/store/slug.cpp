// Slug making and checking (see slug.h).
#include "core/store/slug.h"

#include <array>
#include <optional>

#include "core/store/utf8.h"

namespace tolm::slug {

namespace {

// Folds of U+00C0..U+017E; "" marks a separator.
constexpr char32_t kFoldFirst = 0x00C0;
// With kFoldFirst this fixes the table size: 0x17E - 0xC0 + 1 = 191. A character's index is its
// distance from kFoldFirst, so U+00E9 sits at 41 and folds to "e".
constexpr char32_t kFoldLast = 0x017E;

// Both ends are inclusive; a single character has first equal to last.
struct FoldRange {
  char32_t first;
  char32_t last;
  std::string_view replacement;
};

// Ranges in the order of the fold table; later ranges never overlap earlier ones.
constexpr FoldRange kFoldRanges[] = {
    {0x00C0, 0x00C5, "a"},  {0x00E0, 0x00E5, "a"},  {0x0100, 0x0105, "a"},  {0x00C6, 0x00C6, "ae"},
    {0x00E6, 0x00E6, "ae"}, {0x00C7, 0x00C7, "c"},  {0x00E7, 0x00E7, "c"},  {0x0106, 0x010D, "c"},
    {0x00D0, 0x00D0, "d"},  {0x00F0, 0x00F0, "d"},  {0x010E, 0x0111, "d"},  {0x00C8, 0x00CB, "e"},
    {0x00E8, 0x00EB, "e"},  {0x0112, 0x011B, "e"},  {0x011C, 0x0123, "g"},  {0x0124, 0x0127, "h"},
    {0x00CC, 0x00CF, "i"},  {0x00EC, 0x00EF, "i"},  {0x0128, 0x0131, "i"},  {0x0132, 0x0133, "ij"},
    {0x0134, 0x0135, "j"},  {0x0136, 0x0137, "k"},  {0x0139, 0x0142, "l"},  {0x00D1, 0x00D1, "n"},
    {0x00F1, 0x00F1, "n"},  {0x0143, 0x0149, "n"},  {0x00D2, 0x00D6, "o"},  {0x00D8, 0x00D8, "o"},
    {0x00F2, 0x00F6, "o"},  {0x00F8, 0x00F8, "o"},  {0x014C, 0x0151, "o"},  {0x0152, 0x0153, "oe"},
    {0x0154, 0x0159, "r"},  {0x00DF, 0x00DF, "ss"}, {0x015A, 0x0161, "s"},  {0x0162, 0x0167, "t"},
    {0x00DE, 0x00DE, "th"}, {0x00FE, 0x00FE, "th"}, {0x00D9, 0x00DC, "u"},  {0x00F9, 0x00FC, "u"},
    {0x0168, 0x0173, "u"},  {0x0174, 0x0175, "w"},  {0x00DD, 0x00DD, "y"},  {0x00FD, 0x00FD, "y"},
    {0x00FF, 0x00FF, "y"},  {0x0176, 0x0178, "y"},  {0x0179, 0x017E, "z"},  {0x00D7, 0x00D7, ""},
    {0x00F7, 0x00F7, ""},   {0x0138, 0x0138, ""},   {0x014A, 0x014B, ""},
};

using FoldTable = std::array<std::string_view, kFoldLast - kFoldFirst + 1>;

constexpr FoldTable make_fold_table() {
  FoldTable table{};
  for (const auto& range : kFoldRanges) {
    // The table is built at compile time, so a range outside kFoldFirst..kFoldLast would index
    // past the array and stop the build.
    for (char32_t c = range.first; c <= range.last; ++c) table[c - kFoldFirst] = range.replacement;
  }
  return table;
}

constexpr FoldTable kFoldTable = make_fold_table();

// The fold table covers every one of its 191 characters.
constexpr bool fold_table_is_complete() {
  for (const auto& entry : kFoldTable) {
    // An entry no range has filled is a default string_view with null data, while the "" of a
    // separator points at a literal. Testing empty() would confuse the two.
    if (entry.data() == nullptr) return false;
  }
  return true;
}
static_assert(fold_table_is_complete());

bool is_slug_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void trim_trailing_dashes(std::string& text) {
  while (!text.empty() && text.back() == '-') text.pop_back();
}

}  // namespace

// Works through the name one code point at a time. "Été & Co." becomes "ete-co": the accented
// letters fold to "e", the blanks and "&" give one dash, and the final dot gives none.
std::string slugify(std::string_view name) {
  std::string out;
  // A separator is only remembered, and its dash is written by the next letter. Runs therefore
  // collapse into one dash, and none appears at the start or end.
  bool pending_separator = false;
  auto separator = [&] {
    if (!out.empty()) pending_separator = true;
  };
  auto emit = [&](std::string_view letters) {
    if (pending_separator) out.push_back('-');
    pending_separator = false;
    out += letters;
  };

  std::size_t pos = 0;
  while (pos < name.size()) {
    // On success next_code_point moves pos itself; on failure the loop must step on by one byte or
    // it would never end.
    auto c = store::detail::next_code_point(name, pos);
    if (!c) {  // a stray byte that is not UTF-8 separates like any other symbol
      ++pos;
      separator();
      continue;
    }
    char32_t ch = *c;
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      char letter = static_cast<char>(ch);
      emit(std::string_view(&letter, 1));
    } else if (ch >= kFoldFirst && ch <= kFoldLast && !kFoldTable[ch - kFoldFirst].empty()) {
      emit(kFoldTable[ch - kFoldFirst]);
    } else {
      separator();
    }
  }

  // The output is plain ASCII, so a cut at any byte splits no character, but it can leave a dash
  // at the end.
  if (out.size() > kMaxSlugLength) {
    out.resize(kMaxSlugLength);
    trim_trailing_dashes(out);
  }
  if (out.empty()) out = "unnamed";
  // Comes after the cut, yet cannot exceed the limit, because reserved names have at most four
  // characters: "CON" ends as "con-x".
  if (is_windows_reserved(out)) out += "-x";
  return out;
}

// Tries numbers upwards from 2: with "inbox" and "inbox-2" taken, "Inbox" gives "inbox-3".
std::string unique_slug(std::string_view name, const std::set<std::string, std::less<>>& taken) {
  std::string base = slugify(name);
  if (!taken.contains(base)) return base;
  for (unsigned n = 2;; ++n) {
    std::string suffix = "-" + std::to_string(n);
    // Room for the suffix comes out of the base, so a 64-character base is cut to 62 before "-2".
    // Trimming then prevents a double dash, which is_valid_slug rejects.
    std::string candidate = base.substr(0, kMaxSlugLength - suffix.size());
    trim_trailing_dashes(candidate);
    candidate += suffix;
    if (!taken.contains(candidate)) return candidate;
  }
}

bool is_valid_slug(std::string_view text) {
  if (text.empty() || text.size() > kMaxSlugLength) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  if (text.find("--") != std::string_view::npos) return false;
  for (char c : text) {
    if (!is_slug_char(c) && c != '-') return false;
  }
  return !is_windows_reserved(text);
}

bool is_windows_reserved(std::string_view text) {
  if (text == "con" || text == "prn" || text == "aux" || text == "nul") return true;
  if (text.size() == 4 && (text.starts_with("com") || text.starts_with("lpt"))) {
    // Only the digits 1 to 9 count, so "com0" passes, and "com10" already fails the length test.
    return text[3] >= '1' && text[3] <= '9';
  }
  return false;
}

}  // namespace tolm::slug
