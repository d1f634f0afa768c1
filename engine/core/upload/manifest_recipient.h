// One recipient record of a destination's manifest: which key ("device" or
// "recovery") and its age recipient text, with the key's creation time when
// known. The same records are stored with each encrypted destination in the
// index (`sinks.recipients_json`), so the key set and the manifest agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::upload::manifest {

struct Recipient {
  std::string role;  // "device" or "recovery"
  std::string recipient;
  std::optional<std::string> created_at;

  friend bool operator==(const Recipient&, const Recipient&) = default;
};

// A JSON array of {"role", "recipient"[, "created_at"]} objects, keys in that
// order, "created_at" only when present.
std::string recipients_to_json(const std::vector<Recipient>& records);

// Reads such an array; nothing when the text is not a JSON array of objects
// with text "role" and "recipient" (and, if present, text "created_at").
std::optional<std::vector<Recipient>> recipients_from_json(std::string_view text);

}  // namespace tolm::upload::manifest
