// The outcome of a restore or a dry run: per destination folder and per Gmail
// label what was planned, appended, already there and failed, the failed
// messages grouped by reason and server answer, whether the restore was given
// up and why, and its JSON form. Plain values, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/run.h"
#include "jobs/restore/restore_request.h"
#include "jobs/retry/interruption.h"

namespace tolm::imap {
class SourceError;
}

namespace tolm::restore {

// Why a message was not restored.
enum class FailureReason {
  ServerRejected,
  FolderMissing,
  TooLarge,
  InvalidMessage,
  NotAllowed,
  Quota,
  Throttled,
  ConnectionLost,
  UnreadableCopy,
  NotInDestination,
  FolderUnusable,
};

// "server_rejected", "folder_missing", ...: the only form in JSON and logs.
std::string_view name(FailureReason reason);

// The reason of a server error: the class of the error, or for a refusal its
// response code, then its hint, then BAD/NO.
FailureReason failure_reason_of(const imap::SourceError& error);

// "connection", "throttled", "quota", "login_rejected": the report's form.
std::string_view report_word(retry::Interruption interruption);

struct FolderRestore {
  std::int64_t folder_id = 0;
  std::string source;
  std::string destination;
  std::uint64_t planned = 0;
  std::uint64_t still_on_server = 0;
  std::uint64_t appended = 0;
  std::uint64_t already_present = 0;
  std::uint64_t failed = 0;
  std::uint64_t flags_dropped = 0;
  // Messages appended with CRLF line ends where their archived copy had bare LF.
  std::uint64_t line_ends_normalised = 0;
  friend bool operator==(const FolderRestore&, const FolderRestore&) = default;
};

struct LabelRestore {
  std::string destination;
  std::uint64_t applied = 0;
  std::uint64_t already_present = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const LabelRestore&, const LabelRestore&) = default;
};

struct DestinationCount {
  std::string destination;
  std::uint64_t added = 0;
  std::uint64_t labels_applied = 0;
  std::uint64_t already_present = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const DestinationCount&, const DestinationCount&) = default;
};

inline constexpr std::size_t kFailureIdsKept = 1000;

struct FailureGroup {
  FailureReason reason = FailureReason::ServerRejected;
  std::optional<std::string> answer;
  std::uint64_t count = 0;
  std::vector<std::int64_t> message_ids;  // the first kFailureIdsKept
  friend bool operator==(const FailureGroup&, const FailureGroup&) = default;
};

struct RestoreReport {
  std::optional<std::int64_t> run_id;
  bool dry_run = false;
  std::string to_folder;
  Selection selection = Selection::Missing;
  Layout layout = Layout::KeepFolders;
  std::vector<FolderRestore> folders;  // entry i belongs to plan i
  std::vector<LabelRestore> labels;    // in order of first use
  std::vector<DestinationCount> destinations;  // filled by summarize()
  std::uint64_t bytes_appended = 0;
  bool aborted = false;
  std::optional<retry::Interruption> interruption;
  std::uint64_t reconnects = 0;
  std::vector<FailureGroup> failures;  // in order of first occurrence
  std::uint64_t refused_but_stored = 0;
  std::uint64_t accepted_on_retry = 0;

  std::uint64_t planned() const;
  std::uint64_t still_on_server() const;
  std::uint64_t appended() const;
  std::uint64_t already_present() const;
  std::uint64_t labels_applied() const;
  // Folder failures plus label failures.
  std::uint64_t failed() const;
  index::RunStatus status() const;
  // One DestinationCount per destination name, in byte order.
  void summarize();
  // The label entry of that destination, appended with zero counts when missing.
  LabelRestore& label(std::string_view destination);
  void note_failure(FailureReason reason, const std::optional<std::string>& answer,
                    const std::vector<std::int64_t>& message_ids);
  friend bool operator==(const RestoreReport&, const RestoreReport&) = default;
};

// Compact JSON text, keys of every object in byte order, no field left out.
std::string to_json(const RestoreReport& report);

}  // namespace tolm::restore
