// Argument strings in, reply strings out. Arguments are borrowed C strings
// that must be valid UTF-8; replies are handed out as NUL-terminated buffers
// that the caller owns until tolm_free_string, which only releases buffers
// the engine handed out and still lists as live, wiping them first.
//
// Any thread may call these; the live set sits behind its own mutex.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"

namespace tolm::ffi::strings {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view text) noexcept;

// NULL: "<name> is NULL"; bad UTF-8: "<name> is not valid UTF-8" (code 1).
std::expected<std::string_view, FfiError> read(const char* ptr, std::string_view name);

// NULL, empty or white space only: no text; bad UTF-8 refused as above.
std::expected<std::optional<std::string_view>, FfiError> read_opt(const char* ptr, std::string_view name);

// Hands `text` out (cut at a first NUL) and registers it as live.
char* into_raw(std::string text);
// The same for a secret: the text is wiped as soon as it has been handed out.
char* into_raw(SecretString text);

// Wipes and releases a live reply; anything else (NULL, freed, foreign) is ignored.
void free(char* ptr) noexcept;
// The same with the final release step given (tests watch the wiped
// buffer); `size` counts the terminating NUL.
void free_with(char* ptr, void (*release)(void* block, std::size_t size)) noexcept;

// The release step of `free`: the buffer back to the engine's allocator.
void release_reply(void* block, std::size_t size) noexcept;

// Whether `ptr` is a reply handed out and not yet freed (for tests).
bool is_live(const char* ptr);

}  // namespace tolm::ffi::strings
