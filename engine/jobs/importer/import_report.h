// What an mbox import reports: per file and for the whole run, the entries
// read, stored, recognised as already archived and refused (with why and
// where), and the words these records use in the JSON the app reads.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/index/run.h"

namespace tolm::importer {

// The mbox flavour of a file. `Auto` decides it from the first entry read.
enum class Format { Auto = 0, Takeout = 1, Plain = 2 };

// Why an entry was not imported (in report order).
enum class Reason { Empty, NotAMessage, Truncated, TooLarge, BadDate };

// "empty", "not_a_message", "truncated", "too_large", "bad_date".
std::string_view word(Reason reason);
// "takeout", "plain"; "auto" for Auto, which never reaches a report.
std::string_view word(Format format);

struct FileReport {
  std::string folder;
  std::optional<Format> format;  // Takeout or Plain once decided
  bool already_imported = false;
  bool complete = false;
  std::uint64_t messages = 0;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t unparseable = 0;
  std::uint64_t preamble = 0;
  std::optional<std::string> error;  // never a path or an operating-system text
  friend bool operator==(const FileReport&, const FileReport&) = default;
};

struct Unparseable {
  std::uint64_t file = 0;    // position of the file in the input list
  std::uint64_t offset = 0;  // of the entry's "From " line
  Reason reason = Reason::Empty;
  friend bool operator==(const Unparseable&, const Unparseable&) = default;
};

// Only the first this many refused entries are listed (all are counted).
inline constexpr std::size_t kUnparseableListLimit = 1000;

struct ImportReport {
  std::int64_t run_id = 0;
  std::int64_t account_id = 0;
  index::RunStatus status = index::RunStatus::Ok;
  std::vector<FileReport> files;
  std::uint64_t messages = 0;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t updated = 0;
  std::uint64_t locations_added = 0;
  std::uint64_t undated = 0;
  std::uint64_t unparseable = 0;
  std::map<Reason, std::uint64_t> unparseable_by_reason;  // reasons that occurred
  std::vector<Unparseable> unparseable_list;
  std::uint64_t bytes_read = 0;
  bool cancelled = false;
  std::uint64_t metadata_backfilled = 0;
  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// The report's JSON, members in their fixed order.
nlohmann::ordered_json to_json(const FileReport& file);
nlohmann::ordered_json to_json(const Unparseable& entry);
nlohmann::ordered_json to_json(const ImportReport& report);

}  // namespace tolm::importer
