// The engine's one seam for reading a mail account. The backup engine, the
// verification job, the restore engine (reading its destination folders) and
// the account operations speak only to this interface; ImapSource is the real
// implementation and tests hand in fakes.
//
// Every call blocks the calling thread until the server has answered or a
// time limit has passed. A source serves one call at a time: callers must not
// share one source between threads without their own serialisation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sources/imap/imap_error.h"
#include "sources/imap/types.h"

namespace tolm::imap {

template <typename T>
using SourceResult = std::expected<T, SourceError>;

class Source {
 public:
  virtual ~Source() = default;
  // Every folder, in the order the server listed them.
  virtual SourceResult<std::vector<RemoteFolder>> list_folders() = 0;
  // Where the account's own folders live (NAMESPACE); the top level (empty
  // prefix) for a source that has no namespaces.
  virtual SourceResult<Namespace> personal_namespace() = 0;
  // STATUS; leaves the selection as it is.
  virtual SourceResult<FolderStatus> folder_status(const RemoteFolder& folder) = 0;
  // Read-only selection (EXAMINE); the folder becomes the selected one.
  virtual SourceResult<FolderStatus> examine(const RemoteFolder& folder) = 0;
  // The next five need a selected folder ("no folder selected" otherwise).
  virtual SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) = 0;
  virtual SourceResult<std::vector<std::uint32_t>> all_uids() = 0;
  virtual SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) = 0;
  virtual SourceResult<std::vector<FetchedMessage>> fetch(std::span<const std::uint32_t> uids) = 0;
  // Pipelining, for a caller that knows what it asks next: the command of
  // `sizes`, `fetch`, `all_uids` or `flags` is sent now, and the call with
  // the same arguments reads its answer later, so the server has the next
  // command while the answer to the one before is still being read. Any
  // other call first reads and drops the answers still outstanding. A
  // source that does not pipeline ignores these.
  virtual void sizes_ahead(std::span<const std::uint32_t> uids) { (void)uids; }
  virtual void fetch_ahead(std::span<const std::uint32_t> uids) { (void)uids; }
  virtual void all_uids_ahead() {}
  virtual void flags_ahead(std::optional<std::uint64_t> since) { (void)since; }
  virtual SourceResult<std::vector<FlagUpdate>> flags(std::optional<std::uint64_t> since) = 0;
  // Reads flag changes and vanished UIDs of the folder, examining it first
  // unless the last command sent was the EXAMINE of that folder.
  virtual SourceResult<ChangesSince> changes_since(const RemoteFolder& folder, std::uint32_t expected_uidvalidity,
                                                   std::uint64_t modseq) = 0;
  // A fresh session replaces the old one; nothing is selected afterwards.
  virtual SourceResult<void> reconnect() = 0;
};

}  // namespace tolm::imap
