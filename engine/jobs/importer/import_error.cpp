// Display texts of the import's errors.
#include "jobs/importer/import_error.h"

namespace tolm::importer {

// Builds the import's error values and turns them into text. Each wrapping overload sets the kind
// together with the optional that belongs to it, and message() switches on the kind to choose
// which of them to read.
ImportError ImportError::from(index::IndexError error) {
  ImportError result(Kind::Index);
  result.index_ = std::move(error);
  return result;
}

ImportError ImportError::from(store::StoreError error) {
  ImportError result(Kind::Store);
  result.store_ = std::move(error);
  return result;
}

ImportError ImportError::from(recovery::RecoveryError error) {
  ImportError result(Kind::Recovery);
  result.recovery_ = std::move(error);
  return result;
}

ImportError ImportError::of(Kind kind) { return ImportError(kind); }

std::string ImportError::message() const {
  switch (kind_) {
    case Kind::Index:
      // The optional is empty when the error was made by of(Kind::Index); the text is then empty
      // too, where reading the optional would be undefined.
      return index_ ? index_->message() : std::string();
    case Kind::Store:
      return store_ ? store_->message() : std::string();
    case Kind::Recovery:
      return recovery_ ? recovery_->message() : std::string();
    case Kind::NotOffline:
      return "not an offline account: mbox files are imported into an offline account";
    case Kind::Deleting:
      return "the account's saved backup is being deleted";
    case Kind::NothingToImport:
      return "nothing to import";
  }
  return {};
}

}  // namespace tolm::importer
