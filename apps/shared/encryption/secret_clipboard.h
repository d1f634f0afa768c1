// SecretClipboard: what the recovery-key flow needs of the system clipboard
// to copy the recovery secret and take it away again without ever erasing
// something the user copied since. The clipboard counts its changes; the
// flow keeps the count right after its own copy, and clears the clipboard
// only while that count still holds.
//
// The desktop program implements it over QClipboard (in the Gui-linked part
// of the library); this library and the agent stay free of Qt Gui.
//
// Threads: GUI thread only.
#pragma once

#include "bridge/secret_text.h"

#include <cstdint>
#include <optional>

namespace tolm {

class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;

    // Puts the secret on the clipboard, marked for password managers and
    // clipboard histories as a secret not to be kept. The change count right
    // after the copy, or nothing when the copy did not take (nothing of ours
    // is left on the clipboard then).
    virtual std::optional<std::int64_t> copySecret(const SecretText &secret) = 0;
    // Moves on with every change of the clipboard's content, ours or not.
    virtual std::int64_t changeCount() const = 0;
    virtual void clear() = 0;

    // Clears the clipboard when `count` is given and nothing changed since;
    // true when it cleared.
    bool clearIfStillOurs(std::optional<std::int64_t> count);
};

} // namespace tolm
