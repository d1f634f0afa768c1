// SecretClipboard: the guarded clear shared by every implementation.
#include "encryption/secret_clipboard.h"

namespace tolm {

bool SecretClipboard::clearIfStillOurs(std::optional<std::int64_t> count)
{
    if (!count || *count != changeCount())
        return false;
    clear();
    return true;
}

} // namespace tolm
