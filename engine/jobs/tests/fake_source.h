// An in-memory mail server behind the Source interface, for backup-run
// tests that need what a real server cannot be made to do on cue: an error
// at an exact call, a lost session until reconnection, Gmail folders. Every
// call is appended to `calls` ("examine INBOX", "sizes 3", "fetch 1,2,3"),
// so tests read like transcripts of what the run asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sources/imap/imap_source.h"
#include "sources/imap/source.h"

namespace tolm::sync::test {

struct FakeMessage {
  std::string raw;
  std::vector<std::string> flags;
  std::chrono::sys_seconds internal_date{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5}};
  std::optional<std::vector<std::string>> labels;
  std::uint64_t modseq = 1;
  // The size the server gives (RFC822.SIZE) when not that of `raw`. Beyond
  // what a session takes, a FETCH of it loses the session, as the real
  // one refuses the literal and drops the connection.
  std::optional<std::uint32_t> announced_size;
};

struct FakeFolder {
  imap::RemoteFolder remote;
  std::uint32_t uidvalidity = 1;
  std::uint32_t uid_next = 1;
  std::map<std::uint32_t, FakeMessage> messages;
  std::map<std::uint32_t, std::uint64_t> expunged;  // UID → modseq of the expunge
  std::uint64_t highest_modseq = 1;
};

// "connection" errors model a dead session: every later call fails the same
// way until reconnect() succeeds.
imap::SourceError connection_lost();
imap::SourceError command_failed();
imap::SourceError throttled();
imap::SourceError quota();
imap::SourceError login_rejected();

class FakeSource final : public imap::Source {
 public:
  // Called before every operation with its name ("list", "status",
  // "examine", "uids_after", "all_uids", "sizes", "fetch", "flags",
  // "changes_since", "reconnect"); an error returned is the answer.
  std::function<std::optional<imap::SourceError>(std::string_view op)> fault;
  imap::ServerCaps caps;
  std::vector<std::string> calls;
  std::vector<std::string> list_order;  // folder names in listing order; all folders when empty
  std::map<std::string, FakeFolder> folders;
  std::uint64_t reconnects = 0;
  imap::SourceResult<imap::Namespace> personal;  // what NAMESPACE answers (not counted in `calls`)

  FakeFolder& add_folder(const std::string& name, imap::SpecialUse use = imap::SpecialUse::None,
                         bool selectable = true);
  // Appends a message with the next UID and returns that UID.
  std::uint32_t deliver(const std::string& folder, const std::string& raw, std::vector<std::string> flags = {});
  void expunge(const std::string& folder, std::uint32_t uid);
  // A new UIDVALIDITY with the messages renumbered from 1.
  void recreate(const std::string& folder, std::uint32_t uidvalidity);
  // A freshly signed-in session, as each run gets one.
  void new_session() {
    dead_.reset();
    selected_.reset();
  }

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override;
  imap::SourceResult<imap::Namespace> personal_namespace() override { return personal; }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder& folder) override;
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& folder) override;
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override;
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override;
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) override;
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t> uids) override;
  // Only recorded ("ahead sizes 5,6", "ahead fetch 1,2", "ahead all_uids",
  // "ahead flags 12"): the answer comes from the call that asks the same,
  // as it does without them.
  void sizes_ahead(std::span<const std::uint32_t> uids) override;
  void fetch_ahead(std::span<const std::uint32_t> uids) override;
  void all_uids_ahead() override;
  void flags_ahead(std::optional<std::uint64_t> since) override;
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t> since) override;
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder& folder,
                                                       std::uint32_t expected_uidvalidity,
                                                       std::uint64_t modseq) override;
  imap::SourceResult<void> reconnect() override;

 private:
  std::optional<imap::SourceError> check(std::string_view op, std::string call);
  imap::SourceResult<imap::FolderStatus> status_of(const imap::RemoteFolder& folder);
  std::optional<imap::SourceError> dead_;
  std::optional<std::string> selected_;
};

}  // namespace tolm::sync::test
