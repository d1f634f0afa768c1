// Display texts of backup deletions.
#include "jobs/deletion/delete_error.h"

namespace tolm::deletion {

// Chooses the text by kind; std::get throws on a mismatch, so the factories must pair each kind
// with its own error type.
std::string DeleteError::message() const {
  switch (kind_) {
    case Kind::Index: return std::get<index::IndexError>(detail_).message();
    case Kind::Store: return std::get<store::StoreError>(detail_).message();
    case Kind::StillRouted: return "the account still backs up to this destination: stop it first";
  }
  return "deletion failed";
}

}  // namespace tolm::deletion
