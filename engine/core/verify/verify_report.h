// What a verification of one account found: the result record of a verify
// job, with the archive-versus-index findings (StoreVerify) and one entry per
// folder. Written to JSON with every key present (null for an absent value,
// [] for an empty list) and the keys of each object in alphabetical order.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolm::verify {

// A record that failed its check. `problem` is one of the problem words
// ("unreadable", "size mismatch", "truncated", "not a record",
// "hash mismatch", "missing file").
struct RecordProblem {
  std::int64_t message_id = 0;
  std::string mbox_path;
  std::uint64_t offset = 0;  // as the index records it
  std::string problem;
  friend bool operator==(const RecordProblem&, const RecordProblem&) = default;
};

// An archive file that goes on past its last indexed record.
struct Tail {
  std::string mbox_path;
  std::uint64_t bytes = 0;  // file length minus the end of the last indexed record
  friend bool operator==(const Tail&, const Tail&) = default;
};

struct StoreVerify {
  bool deep = false;
  std::uint64_t files = 0;       // archive files the index records messages of the account in
  std::uint64_t records = 0;     // records examined, those of missing files included
  std::uint64_t bytes_read = 0;  // deep checks only
  std::vector<std::string> missing_files;
  std::vector<RecordProblem> bad_records;
  std::vector<Tail> unindexed_tails;
  std::vector<std::string> unindexed_files;  // in the account's directory, unknown to the index
  friend bool operator==(const StoreVerify&, const StoreVerify&) = default;
};

struct FolderVerify {
  std::int64_t folder_id = 0;
  std::string name;
  std::optional<std::string> special_use;
  std::optional<std::uint64_t> server;  // messages the server reports; none when not asked
  std::uint64_t index = 0;              // live locations at the folder's UIDVALIDITY
  std::uint64_t stored = 0;             // of those, the ones whose record passed the store check
  // Filled only by a comparison with the server.
  std::vector<std::uint32_t> missing_from_index;
  std::vector<std::uint32_t> new_on_server;
  std::vector<std::uint32_t> gone_from_server;
  std::vector<std::uint32_t> bad_records;  // live UIDs whose message failed the store check
  bool uidvalidity_changed = false;
  std::optional<std::string> error;
  friend bool operator==(const FolderVerify&, const FolderVerify&) = default;
};

struct VerifyReport {
  std::int64_t run_id = 0;
  std::int64_t account_id = 0;
  std::vector<FolderVerify> folders;
  StoreVerify store;
  std::uint64_t discrepancies = 0;
  bool consistent = false;
  bool aborted = false;
  friend bool operator==(const VerifyReport&, const VerifyReport&) = default;
};

nlohmann::json to_json(const RecordProblem& problem);
nlohmann::json to_json(const Tail& tail);
nlohmann::json to_json(const StoreVerify& store);
nlohmann::json to_json(const FolderVerify& folder);
nlohmann::json to_json(const VerifyReport& report);

}  // namespace tolm::verify
