// An in-memory destination folder behind the Source and RestoreTarget
// interfaces, for the restore's presence and batch tests: it keeps messages
// by UID, records the commands it was given, and answers APPENDs from a
// script when one is set (else it stores and accepts them).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sources/imap/restore_target.h"
#include "sources/imap/source.h"

namespace tolm::restore::test {

// Serves the probe and the APPENDs from one UID-keyed map, so a message accepted by an APPEND
// shows up in later searches and fetches. A test seeds the folder with hold, and store adds to it
// while a restore runs. The supported calls log a command before they do their work; the others
// answer with an unsupported error and log nothing. There is one set of messages whichever folder
// a call names. The mutex covers the command log alone, so calls that touch the other fields must
// not overlap.
class FakeSession final : public imap::Source, public imap::RestoreTarget {
 public:
  struct Stored {
    std::string raw;
    std::vector<std::string> flags;
    std::chrono::sys_seconds internal_date;
  };

  // Reported by examine and by the UIDs of unscripted APPENDs, so the two agree as long as a test
  // leaves it alone in between.
  std::uint32_t uidvalidity = 7;
  std::uint32_t next_uid = 1;
  // Ordered by UID, which is why the searches return ascending UIDs without sorting.
  std::map<std::uint32_t, imap::ExistingMessage> held;  // what the probe returns
  std::vector<Stored> appended;                          // every accepted APPEND, in order
  std::vector<std::string> commands;                     // "EXAMINE", "SEARCH ALL", "FETCH 1000", ...
  // Answers for the next APPENDs, one per message; when empty, APPENDs are stored.
  std::deque<imap::AppendResult> append_script;
  // A refused or failed probe.
  std::optional<imap::SourceError> examine_error;

  // A message the folder holds; `message_id` is written into the probe header.
  void hold(std::uint32_t uid, std::optional<std::string> message_id, std::optional<std::uint32_t> size,
            std::optional<std::chrono::sys_seconds> date) {
    // A size, date or Message-ID that is not given stays unset, so a test can present a message
    // for which the server reported nothing.
    imap::ExistingMessage message;
    message.uid = uid;
    message.size = size;
    if (date) message.internal_date = std::pair{*date, 0};
    // The id is written as given, so the caller supplies the angle brackets. The empty line ends
    // the header block.
    if (message_id) message.header = "Message-ID: " + *message_id + "\r\n\r\n";
    held[uid] = message;
    // UIDs may be held in any order: holding 9 and then 4 leaves next_uid at 10.
    next_uid = std::max(next_uid, uid + 1);
  }

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override { return unsupported(); }
  imap::SourceResult<imap::Namespace> personal_namespace() override { return unsupported(); }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder&) override { return unsupported(); }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& folder) override {
    // Logged before the error check, so a failed probe leaves its trace too.
    note("EXAMINE " + folder.name);
    // The error is copied, not consumed: each later examine fails as well until the test resets
    // it.
    if (examine_error) return std::unexpected(*examine_error);
    return imap::FolderStatus{uidvalidity, static_cast<std::uint32_t>(held.size()), next_uid, std::nullopt};
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override {
    note("SEARCH after " + std::to_string(after));
    std::vector<std::uint32_t> out;
    for (const auto& [uid, message] : held) {
      if (uid > after) out.push_back(uid);
    }
    return out;
  }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override {
    note("SEARCH ALL");
    std::vector<std::uint32_t> out;
    for (const auto& [uid, message] : held) out.push_back(uid);
    return out;
  }
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t>) override {
    return unsupported();
  }
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t>) override {
    return unsupported();
  }
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t>) override {
    return unsupported();
  }
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder&, std::uint32_t,
                                                       std::uint64_t) override {
    return unsupported();
  }
  imap::SourceResult<void> reconnect() override { return unsupported(); }

  imap::SourceResult<imap::RemoteFolder> create_folder(std::string_view) override { return unsupported(); }
  imap::AppendResult append(const imap::RemoteFolder& folder, const imap::AppendMessage& message) override {
    // front() is valid because append_many answers the first message before it can stop.
    return append_many(folder, std::span(&message, 1)).front();
  }
  std::vector<imap::AppendResult> append_many(const imap::RemoteFolder&,
                                              std::span<const imap::AppendMessage> messages) override {
    // One entry per batch, with its size: three messages in one call give "APPEND 3".
    note("APPEND " + std::to_string(messages.size()));
    std::vector<imap::AppendResult> out;
    for (const auto& message : messages) {
      // The script may run out inside a batch: with two answers and three messages, the third is
      // stored and accepted.
      if (!append_script.empty()) {
        auto answer = std::move(append_script.front());
        append_script.pop_front();
        // A scripted acceptance is stored under next_uid, but the answer goes back as scripted; a
        // UID in it has to match if the test compares them.
        if (answer) store(message);
        out.push_back(std::move(answer));
        // Reads out.back() because answer was moved from. A connection error ends the batch, so
        // the result can be shorter than the input: an error on the second of three messages gives
        // two answers, and the third is neither stored nor taken from the script.
        if (!out.back() && out.back().error().kind() == imap::SourceError::Kind::Connection) break;
        continue;
      }
      const std::uint32_t uid = store(message);
      out.push_back(std::optional<imap::AppendedUid>(imap::AppendedUid{uidvalidity, uid}));
    }
    return out;
  }
  imap::SourceResult<std::vector<imap::ExistingMessage>> existing_messages(
      std::span<const std::uint32_t> uids) override {
    note("FETCH " + std::to_string(uids.size()));
    std::vector<imap::ExistingMessage> out;
    for (std::uint32_t uid : uids) {
      // UIDs that are not held are left out without an error, so callers must match by UID and not
      // by position.
      const auto it = held.find(uid);
      if (it != held.end()) out.push_back(it->second);
    }
    return out;
  }
  imap::SourceResult<void> copy_uids(std::span<const std::uint32_t>, const imap::RemoteFolder&) override {
    return unsupported();
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return commands;
  }

 private:
  static std::unexpected<imap::SourceError> unsupported() {
    return std::unexpected(imap::SourceError::from(imap::ImapError::unsupported("fake")));
  }
  void note(std::string command) {
    std::lock_guard lock(mutex_);
    commands.push_back(std::move(command));
  }
  // Keeps an accepted message so that later probes see it.
  std::uint32_t store(const imap::AppendMessage& message) {
    const std::uint32_t uid = next_uid++;
    appended.push_back(Stored{std::string(message.raw), {message.flags.begin(), message.flags.end()},
                              message.internal_date});
    imap::ExistingMessage existing;
    existing.uid = uid;
    existing.size = static_cast<std::uint32_t>(message.raw.size());
    existing.internal_date = std::pair{message.internal_date, 0};
    const auto end = message.raw.find("\r\n\r\n");
    // Keeps the empty line: in "A: b\r\n\r\nhi" it is found at 4 and the first 8 bytes are kept. A
    // message without one counts as header throughout.
    existing.header = std::string(message.raw.substr(0, end == std::string_view::npos ? message.raw.size() : end + 4));
    held[uid] = existing;
    return uid;
  }
  std::mutex mutex_;
};

}  // namespace tolm::restore::test
