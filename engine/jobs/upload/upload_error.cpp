// Display texts of the upload's errors.
#include "jobs/upload/upload_error.h"

#include <fmt/format.h>

namespace tolm::upload {

// Wrapped store, index and system errors are turned into text at once, so an UploadError keeps a
// kind and a string but not the original error. The message is then chosen by kind: store and
// index texts pass through unchanged, I/O texts gain a prefix, and the others are fixed.
UploadError UploadError::store(store::StoreError error) { return UploadError(Kind::Store, error.message()); }
UploadError UploadError::index(index::IndexError error) { return UploadError(Kind::Index, error.message()); }
UploadError UploadError::io(std::error_code error) { return UploadError(Kind::Io, error.message()); }
UploadError UploadError::io_text(std::string text) { return UploadError(Kind::Io, std::move(text)); }
UploadError UploadError::invalid_prefix() { return UploadError(Kind::InvalidPrefix); }
UploadError UploadError::stopped() { return UploadError(Kind::Stopped); }

std::string UploadError::message() const {
  switch (kind_) {
    case Kind::Store:
    case Kind::Index: return text_;
    case Kind::Io: return fmt::format("I/O error preparing the upload: {}", text_);
    case Kind::InvalidPrefix: return "invalid destination prefix";
    case Kind::Stopped: return "the upload was stopped";
  }
  return "upload failed";
}

}  // namespace tolm::upload
