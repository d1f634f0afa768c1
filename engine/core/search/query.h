// The parsed form of a search text: groups of atoms (ANDed groups, ORed atoms
// within a group), each atom one term, possibly negated, plus the notices that
// tell the user which parts of the text were not understood.
//
// Plain values; safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolm::search {

// The message text columns a header operator searches.
enum class SearchField { From, To, Subject };

enum class AgeUnit { Days, Weeks, Months, Years };

enum class Notice : std::uint8_t { UnknownOperator = 0, OrNeedsTerms = 1, BadDate = 2 };

// The wire name of a notice: "unknown_operator", "or_needs_terms", "bad_date".
std::string_view notice_name(Notice notice);

namespace term {

struct Word {
  std::string text;
  bool prefix = false;  // the last word, still being typed: may match as a prefix
  friend bool operator==(const Word&, const Word&) = default;
};
struct Phrase {
  std::string text;
  friend bool operator==(const Phrase&, const Phrase&) = default;
};
struct Header {
  SearchField field = SearchField::From;
  std::string text;
  friend bool operator==(const Header&, const Header&) = default;
};
struct HasAttachment {
  friend bool operator==(const HasAttachment&, const HasAttachment&) = default;
};
struct AttachmentKinds {
  std::uint32_t bits = 0;
  friend bool operator==(const AttachmentKinds&, const AttachmentKinds&) = default;
};
struct Filename {
  std::string text;
  friend bool operator==(const Filename&, const Filename&) = default;
};
struct Before {
  std::chrono::year_month_day day;
  friend bool operator==(const Before&, const Before&) = default;
};
struct After {
  std::chrono::year_month_day day;
  friend bool operator==(const After&, const After&) = default;
};
struct NewerThan {
  std::uint32_t count = 0;  // at most 9999
  AgeUnit unit = AgeUnit::Days;
  friend bool operator==(const NewerThan&, const NewerThan&) = default;
};
struct OlderThan {
  std::uint32_t count = 0;
  AgeUnit unit = AgeUnit::Days;
  friend bool operator==(const OlderThan&, const OlderThan&) = default;
};
struct Deleted {
  friend bool operator==(const Deleted&, const Deleted&) = default;
};

}  // namespace term

using Term = std::variant<term::Word, term::Phrase, term::Header, term::HasAttachment,
                          term::AttachmentKinds, term::Filename, term::Before, term::After,
                          term::NewerThan, term::OlderThan, term::Deleted>;

struct Atom {
  Term term;
  bool negated = false;
  friend bool operator==(const Atom&, const Atom&) = default;
};

// The "OR" keyword between two atoms.
struct OrKeyword {
  friend bool operator==(const OrKeyword&, const OrKeyword&) = default;
};

// What one piece of text yields: an atom, or the OR keyword.
using Token = std::variant<Atom, OrKeyword>;

struct ParsedQuery {
  std::vector<std::vector<Atom>> groups;  // ANDed; the atoms of a group are ORed
  std::vector<Notice> notices;            // each at most once, in order first raised
  friend bool operator==(const ParsedQuery&, const ParsedQuery&) = default;
};

}  // namespace tolm::search
