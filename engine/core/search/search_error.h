// Why a search request could not be decoded. The text of a query is never an
// error; only the JSON request around it can be.
#pragma once

#include <cstddef>
#include <string>

namespace tolm::search {

enum class SearchErrorKind {
  InvalidJson,     // not JSON at all
  NotARecord,      // JSON, but neither an object nor an array
  WrongType,       // a field holds a value of the wrong JSON type
  DuplicateField,  // a key given twice
  UnknownVariant,  // an attachment filter that is not one of the seven
  TooManyFields,   // the array form with more than five elements
  TooLong,         // a text field longer than kMaxTextBytes
  RequestTooLong,  // a request longer than kMaxRequestBytes, not read at all
};

// The longest text a search field takes, in bytes: far more than anyone
// types, and small enough that compiling it costs nothing.
inline constexpr std::size_t kMaxTextBytes = 65536;
// The longest request read: its three texts at their longest, every byte
// written as a six-character escape, still fit. Anything longer is refused
// before it is parsed.
inline constexpr std::size_t kMaxRequestBytes = 2 * 1024 * 1024;

struct SearchError {
  SearchErrorKind kind = SearchErrorKind::InvalidJson;
  std::string field;  // the field concerned, when there is one

  // A fixed English sentence, followed by the field when there is one.
  std::string message() const;

  friend bool operator==(const SearchError&, const SearchError&) = default;
};

}  // namespace tolm::search
