// A text as a refusal shows it: in double quotes, with quotes, backslashes
// and control characters escaped, so that blanks and line breaks can be
// seen.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolm::text {

std::string quoted(std::string_view text);

}  // namespace tolm::text
