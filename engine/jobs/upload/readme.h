// The readme of a destination, "README.txt": a bilingual (Spanish, then
// English) explanation of the layout and of how to open or decrypt the copy
// without Tolm. The upload sends it when the destination does not yet hold
// the current text. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolm::upload {

// The plain variant, or the one for a destination that encrypts with age.
// Both end with a line feed.
std::string_view readme_text(bool encrypted);

// P + "README.txt".
std::string readme_key(std::string_view prefix);

}  // namespace tolm::upload
