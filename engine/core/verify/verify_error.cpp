// Display text of a verification error: the wrapped error's own.
#include "core/verify/verify_error.h"

namespace tolm::verify {

std::string VerifyError::message() const {
  return std::visit([](const auto& error) { return error.message(); }, error_);
}

}  // namespace tolm::verify
