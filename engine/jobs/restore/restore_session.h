// One IMAP session of a restore as the restore engine sees it: the read side
// (Source), the write side (RestoreTarget) and the capabilities the server
// announced. ImapRestoreSession wraps a real ImapSource; tests hand in fakes.
//
// A session serves one call at a time; within one APPEND batch each live
// session is driven by its own thread, never two threads on one session.
#pragma once

#include "sources/imap/imap_source.h"
#include "sources/imap/restore_target.h"
#include "sources/imap/source.h"

namespace tolm::restore {

class RestoreSession : public imap::Source, public imap::RestoreTarget {
 public:
  // As known after the last login (a reconnection may change them).
  virtual imap::ServerCaps caps() const = 0;
  // Where the account's own new folders go (NAMESPACE); the top level when
  // the server names no personal namespace.
  imap::SourceResult<imap::Namespace> personal_namespace() override = 0;
};

// Forwards every call to a borrowed ImapSource, which must outlive it.
class ImapRestoreSession final : public RestoreSession {
 public:
  explicit ImapRestoreSession(imap::ImapSource& source) : source_(source) {}

  imap::ServerCaps caps() const override { return source_.caps(); }
  imap::SourceResult<imap::Namespace> personal_namespace() override { return source_.personal_namespace(); }

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override { return source_.list_folders(); }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder& folder) override {
    return source_.folder_status(folder);
  }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& folder) override {
    return source_.examine(folder);
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override {
    return source_.uids_after(after);
  }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override { return source_.all_uids(); }
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) override {
    return source_.sizes(uids);
  }
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t> uids) override {
    return source_.fetch(uids);
  }
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t> since) override {
    return source_.flags(since);
  }
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder& folder,
                                                       std::uint32_t expected_uidvalidity,
                                                       std::uint64_t modseq) override {
    return source_.changes_since(folder, expected_uidvalidity, modseq);
  }
  imap::SourceResult<void> reconnect() override { return source_.reconnect(); }

  imap::SourceResult<imap::RemoteFolder> create_folder(std::string_view name) override {
    return source_.create_folder(name);
  }
  imap::AppendResult append(const imap::RemoteFolder& folder, const imap::AppendMessage& message) override {
    return source_.append(folder, message);
  }
  std::vector<imap::AppendResult> append_many(const imap::RemoteFolder& folder,
                                              std::span<const imap::AppendMessage> messages) override {
    return source_.append_many(folder, messages);
  }
  imap::SourceResult<std::vector<imap::ExistingMessage>> existing_messages(
      std::span<const std::uint32_t> uids) override {
    return source_.existing_messages(uids);
  }
  imap::SourceResult<void> copy_uids(std::span<const std::uint32_t> uids, const imap::RemoteFolder& folder) override {
    return source_.copy_uids(uids, folder);
  }

 private:
  imap::ImapSource& source_;
};

}  // namespace tolm::restore
