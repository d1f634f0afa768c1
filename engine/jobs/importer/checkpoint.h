// Per account and input file, how far an import got: a schema_meta row
// "import:<account id>:<fingerprint>" whose value is "done" or
// "<offset> <separator mode 1|0> <takeout|plain|->". The fingerprint names
// the file by path, size and modification time, so a file that is moved,
// resized or touched starts over (its messages then count as duplicates).
//
// Pure functions (checkpoint_key stats the file); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jobs/importer/import_report.h"
#include "sources/mbox/discover.h"

namespace tolm::importer {

struct CheckpointDone {
  friend bool operator==(const CheckpointDone&, const CheckpointDone&) = default;
};

// Where the next unread entry begins, and what the reader had learnt.
struct CheckpointAt {
  std::uint64_t offset = 0;
  bool patch_series = false;     // the reader's separator mode
  std::optional<Format> format;  // Takeout or Plain; none: not decided yet
  friend bool operator==(const CheckpointAt&, const CheckpointAt&) = default;
};

using Checkpoint = std::variant<CheckpointDone, CheckpointAt>;

// "import:<account id>:<first 32 hex digits of SHA-256(path, NUL, size, NUL, mtime seconds)>".
std::string checkpoint_key(std::int64_t account_id, const mbox::discover::MboxFile& file);

std::string format_checkpoint(const Checkpoint& checkpoint);
// None for a value that is not a checkpoint (then the file starts over).
std::optional<Checkpoint> parse_checkpoint(std::string_view value);

}  // namespace tolm::importer
