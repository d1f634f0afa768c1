// Display texts of the search module's errors.
#include "core/search/search_error.h"

#include "core/text/quoted.h"

namespace tolm::search {

// The switch picks the sentence for the kind, then a non-empty field is added in back quotes. An
// empty field adds nothing, so kinds that concern the whole request can leave it unset.
std::string SearchError::message() const {
  std::string text;
  switch (kind) {
    case SearchErrorKind::InvalidJson: text = "the search request is not valid JSON"; break;
    case SearchErrorKind::NotARecord: text = "the search request is not a JSON object"; break;
    case SearchErrorKind::WrongType: text = "invalid type"; break;
    case SearchErrorKind::DuplicateField: text = "duplicate field"; break;
    // The accepted names are written out by hand here, so a change to the attachment filters must
    // be repeated in this text.
    case SearchErrorKind::UnknownVariant:
      text = "unknown variant, expected one of attachment, pdf, image, document, spreadsheet, "
             "presentation, archive";
      break;
    case SearchErrorKind::TooManyFields: text = "too many elements in the search request"; break;
    // The limit is read from the constant, so the message follows any change to it.
    case SearchErrorKind::TooLong: text = "text longer than " + std::to_string(kMaxTextBytes) + " bytes in field"; break;
    case SearchErrorKind::RequestTooLong:
      text = "the search request is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
      break;
  }
  // A repeated key is the caller's text: a long one is cut.
  if (!field.empty()) text += " `" + std::string(text::shown_part(field)) + "`" + text::cut_mark(field);
  return text;
}

}  // namespace tolm::search
