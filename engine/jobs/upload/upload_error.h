// The one error type of the upload: the local faults that end a whole upload
// run. Destination problems never become an UploadError; they are written
// into the destination's report instead.
#pragma once

#include <string>
#include <system_error>

#include "core/index/index_error.h"
#include "core/store/store_error.h"

namespace tolm::upload {

class UploadError {
 public:
  enum class Kind {
    Store,          // listing the archive failed; displays the store error
    Index,          // any index read or write; displays the index error
    Io,             // "I/O error preparing the upload: {}"
    InvalidPrefix,  // "invalid destination prefix"
    Stopped,        // the job was cancelled; open rows and runs are left for the job to close "stopped"
  };

  static UploadError store(store::StoreError error);
  static UploadError index(index::IndexError error);
  static UploadError io(std::error_code error);
  // An I/O error whose text is given, e.g. "blocking task failed".
  static UploadError io_text(std::string text);
  static UploadError invalid_prefix();
  static UploadError stopped();

  Kind kind() const noexcept { return kind_; }
  std::string message() const;

 private:
  explicit UploadError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;  // the display text of the wrapped error, or the I/O text
};

}  // namespace tolm::upload
