// The search language's tokenizer and classifier: turns the text typed in the
// search field into groups of atoms. Nothing in the text is an error: pieces
// that cannot be used are dropped or searched as plain words, and the user
// learns why only through the notices.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/search/query.h"

namespace tolm::search {

// Tokenizes, classifies and groups the whole text. Never fails.
ParsedQuery parse(std::string_view text);

// Classifies one white-space-delimited piece (without its leading "-").
// `quoted_value` is given only for the form key:"value", where `piece` is the
// key with its ":". `at_end` is true when the piece runs to the end of the
// text. May append notices; returns nothing for a piece that is dropped.
std::optional<Token> classify(std::string_view piece, std::optional<std::string_view> quoted_value,
                              bool negated, bool at_end, std::vector<Notice>& notices);

// Appends `notice` unless the list already holds it.
void note(std::vector<Notice>& notices, Notice notice);

}  // namespace tolm::search
