// Shared reading and writing of the small JSON settings records. Stored
// records ignore keys they do not know (a newer version may have added one)
// but are strict about the ones they do: each key at most once, the right
// type, required ones present. Used only by the records' .cpp files.
//
// Pure functions; any thread may call them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolm::config::detail {

// The top-level object of `text`, or why it is not one ("not a JSON object",
// "duplicate field \"k\""). Parser texts are never passed on: they quote the
// bytes around the fault, which may be part of a secret.
std::expected<nlohmann::json, std::string> read_object(std::string_view text);

// A member that must be a string: "missing field \"k\"" or
// "invalid type for field \"k\"" otherwise.
std::expected<const std::string*, std::string> required_string(const nlohmann::json& object, const char* key);
// Missing or null give nullopt; any other non-string is a type error.
std::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& object, const char* key);
std::expected<bool, std::string> required_bool(const nlohmann::json& object, const char* key);

// `text` as a JSON string literal, appended without any intermediate copy
// (so a secret only ever sits in the caller's wipeable buffer).
void append_json_string(std::string& out, std::string_view text);

// Overwrites every string held in the value, for documents that held secrets.
void wipe_strings(nlohmann::json& value);

}  // namespace tolm::config::detail
