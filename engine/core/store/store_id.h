// Fresh store identities: 32 lower-case hexadecimal digits (128 random
// bits). The same maker names keychain items ("key-<id>").
//
// Any thread may call it.
#pragma once

#include <string>

namespace tolm::recovery {

// Cannot fail: draws from the kernel's random source.
std::string new_store_id();

}  // namespace tolm::recovery
