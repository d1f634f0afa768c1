// Why a search request could not be decoded. The text of a query is never an
// error; only the JSON request around it can be.
#pragma once

#include <string>

namespace tolm::search {

enum class SearchErrorKind {
  InvalidJson,     // not JSON at all
  NotARecord,      // JSON, but neither an object nor an array
  WrongType,       // a field holds a value of the wrong JSON type
  DuplicateField,  // a key given twice
  UnknownVariant,  // an attachment filter that is not one of the seven
  TooManyFields,   // the array form with more than five elements
};

struct SearchError {
  SearchErrorKind kind = SearchErrorKind::InvalidJson;
  std::string field;  // the field concerned, when there is one

  // A fixed English sentence, followed by the field when there is one.
  std::string message() const;

  friend bool operator==(const SearchError&, const SearchError&) = default;
};

}  // namespace tolm::search
