// Checks made before a new destination is accepted, so that two destinations
// never write into the same place and one prefix never mixes encrypted and
// plain copies. Nothing here writes to the destination or the index.
//
// Two destinations write to the same place when they name the same folder
// or endpoint and bucket and their prefixes normalise to the same text:
// uploads write under the normalised prefix, so "a", "a/" and "/a/" are one
// place, and so is a folder reached through a symbolic link.
//
// Threads: the job thread that holds the index; `read_manifest` blocks on
// the destination.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/index/index.h"
#include "jobs/sink_check/sink_check_error.h"
#include "sinks/sink/sink.h"

namespace tolm::sink_check {

// Largest manifest.json read: anything bigger is not one of ours.
inline constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

// Lines joined by "\n": "s3", endpoint (trailing "/" removed, ASCII lower
// case), bucket, normalised prefix; or "local", the folder's real path
// (trailing "/" removed, symbolic links and "." / ".." resolved where the
// folder exists, letter case kept), normalised prefix. None for another kind
// or settings that do not read as the kind's record.
std::optional<std::string> location_key(std::string_view kind, std::string_view config_json);

// The first destination (by id) whose stored settings give the same key;
// none when the settings have no key (the index is then not read).
std::expected<std::optional<std::int64_t>, index::IndexError> duplicate_of(const index::Index& index,
                                                                          std::string_view kind,
                                                                          std::string_view config_json);

// Reads `<prefix>manifest.json` (prefix as configured, normalised here) and
// accepts the destination when there is none, or when the backup it
// describes is encrypted exactly when the new destination encrypts.
std::expected<void, SinkCheckError> read_manifest(const sinks::Sink& destination, std::string_view prefix,
                                                  bool encrypts, std::stop_token stop = {});

}  // namespace tolm::sink_check
