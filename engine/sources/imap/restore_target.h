// The write side of a mail account, for restores: create folders, append
// messages (pipelined where the server allows), probe which messages a folder
// already holds, and copy appended messages into further folders (how Gmail
// labels are re-applied). ImapSource is the real implementation.
//
// Calls block the calling thread; one call at a time per target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sources/imap/source.h"

namespace tolm::imap {

using AppendResult = std::expected<std::optional<AppendedUid>, SourceError>;

class RestoreTarget {
 public:
  virtual ~RestoreTarget() = default;
  virtual SourceResult<RemoteFolder> create_folder(std::string_view name) = 0;
  virtual AppendResult append(const RemoteFolder& folder, const AppendMessage& message) = 0;
  // Exactly one result per message, in order. Leaves the selected folder
  // first (UNSELECT, or CLOSE after a read-only EXAMINE): APPEND never
  // depends on what the session has selected.
  virtual std::vector<AppendResult> append_many(const RemoteFolder& folder,
                                                std::span<const AppendMessage> messages) = 0;
  // Message-ID probe of the selected folder.
  virtual SourceResult<std::vector<ExistingMessage>> existing_messages(std::span<const std::uint32_t> uids) = 0;
  virtual SourceResult<void> copy_uids(std::span<const std::uint32_t> uids, const RemoteFolder& folder) = 0;
};

}  // namespace tolm::imap
