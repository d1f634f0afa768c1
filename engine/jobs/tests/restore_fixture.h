// Fixtures of the restore tests: a data directory (index + archive store)
// holding a backed-up account written the way a backup writes it (archive
// record appended and synced, then the batch committed to the index), and an
// in-memory IMAP account behind the RestoreSession interface that stores what
// is appended and can refuse or drop on command.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/meta/metadata.h"
#include "core/store/local_store.h"
#include "core/store/sha256.h"
#include "jobs/restore/restore_request.h"
#include "jobs/restore/restore_session.h"
#include "sources/imap/imap_error.h"
#include "temp_dir.h"

namespace tolm::restore::test {

using namespace std::chrono_literals;

// Builds both ends of a restore. BackedUp writes messages into a temporary archive and index and
// hands out the account and folder ids that a RestoreRequest names; Mailboxes keeps the target's
// folders, and FakeAccount works on them as one session. Sessions share the folders under the
// Mailboxes mutex, but each has its own command log, selected folder and dead flag. Searches,
// fetches and copies act on the selected folder, so a successful examine must come first, and
// again after a reconnect. The small error helpers make the answers that tests put into the
// session's hooks.
inline std::chrono::sys_seconds at(int day, int hour = 12) {
  return std::chrono::sys_days{std::chrono::year{2024} / 3 / day} + std::chrono::hours{hour};
}

// A message that differs for each n; `message_id` false leaves the field out.
inline std::string sample_message(int n, bool message_id = true, std::size_t body_bytes = 80) {
  std::string raw = "From: sender" + std::to_string(n) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
                    std::to_string(n) + "\r\n";
  if (message_id) raw += "Message-ID: <m" + std::to_string(n) + "@example.org>\r\n";
  // The fill below counts the header as well. For n = 1 the header with its empty line is 99
  // bytes, so the default of 80 adds no body; without the Message-ID it is 69 bytes, and one
  // 28-byte line brings it to 97.
  raw += "\r\n";
  while (raw.size() < body_bytes) raw += "line of text for message " + std::to_string(n) + "\r\n";
  return raw;
}

// A restore of every archived message of the folders into `to_folder`.
inline RestoreRequest restore_all(std::int64_t account, std::vector<std::int64_t> folder_ids, std::string to_folder,
                                  Layout layout) {
  RestoreRequest request;
  request.account_id = account;
  request.folder_ids = std::move(folder_ids);
  request.to_folder = std::move(to_folder);
  request.selection = Selection::All;
  request.layout = layout;
  return request;
}

// The constructor's defaults let a test list only the leading values in braces. Labels left out
// stay unset, which is not the same as an empty list, and pass that way into both the archive
// record and the index row.
struct Archived {
  Archived(std::string raw_, std::uint32_t uid_, std::vector<std::string> flags_ = {},
           std::chrono::sys_seconds date = at(1), std::optional<std::vector<std::string>> labels_ = {})
      : raw(std::move(raw_)), uid(uid_), flags(std::move(flags_)), internal_date(date), labels(std::move(labels_)) {}
  std::string raw;
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::chrono::sys_seconds internal_date = at(1);
  std::optional<std::vector<std::string>> labels;
};

class BackedUp {
 public:
  BackedUp() {
    // Comes first because the index file is opened inside this directory.
    std::filesystem::create_directories(root / "store");
    idx.emplace(index::Index::open(root / "store" / "index.sqlite").value());
    store.emplace(store::LocalStore::open(root / "store").value());
  }
  ~BackedUp() {
    // Closes both before tmp, a member, is destroyed after this body; the order is the reverse of
    // the constructor's.
    store.reset();
    idx.reset();
  }

  std::int64_t add_account(const std::string& label) {
    index::NewAccount account;
    account.label = label;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = label;
    account.keyring_ref = "test";
    account.host = "127.0.0.1";
    account.port = 993;
    return idx->add_account(account, std::chrono::system_clock::now()).value();
  }

  std::int64_t add_folder(std::int64_t account, const std::string& name, std::optional<std::string> role = {}) {
    return idx->upsert_folder(account, name, role, true).value();
  }

  // Archives the messages of one folder as a backup would; returns their
  // message ids in order.
  std::vector<std::int64_t> archive(std::int64_t account, std::int64_t folder_id, std::uint32_t uidvalidity,
                                    const std::vector<Archived>& messages) {
    const auto folder = idx->folder(folder_id).value();
    // Built from the ids, so two folders never share a path: account 1 and folder 2 give "acct1"
    // and "f2".
    const std::string account_slug = "acct" + std::to_string(account);
    const std::string folder_slug = "f" + std::to_string(folder_id);
    index::Batch batch;
    batch.folder_id = folder_id;
    batch.uidvalidity = uidvalidity;
    std::vector<index::Sha256> digests;
    for (const auto& message : messages) {
      // The same digest goes to the store, into the index row and into the id lookup at the end,
      // which ties the three together.
      const auto digest = store::sha256(message.raw);
      digests.push_back(digest);
      store::NewMessage record;
      record.uid = message.uid;
      record.uidvalidity = uidvalidity;
      record.raw = message.raw;
      record.folder = folder.remote_name;
      record.flags = message.flags;
      record.labels = message.labels;
      record.internal_date = message.internal_date;
      // Has to run before the row is filled: the path, offset and length by which the index finds
      // the bytes come from this result.
      const auto appended = store->append_hashed(account_slug, folder_slug, record, digest).value();
      index::NewMessage row;
      row.sha256 = digest;
      row.message_id = meta::message_id(message.raw);
      row.internal_date = message.internal_date;
      row.size = message.raw.size();
      row.mbox_path = appended.path;
      row.mbox_offset = appended.offset;
      row.mbox_length = appended.length;
      row.uid = message.uid;
      row.flags = message.flags;
      row.gmail_labels = message.labels;
      batch.new_messages.push_back(std::move(row));
      // The highest UID, not the last one listed, so messages may come in any order: 5 and then 3
      // gives 5.
      batch.last_uid = std::max(batch.last_uid, message.uid);
    }
    // The archive is synced before the index commits, so the index never points at bytes that are
    // not yet written out.
    store->sync().value();
    idx->commit_batch(batch).value();
    std::vector<std::int64_t> ids;
    // Looked up only after the commit, since the rows do not exist earlier. Two messages with
    // equal bytes share a digest and so give the same id twice.
    for (const auto& digest : digests) ids.push_back(idx->message_by_sha(account, digest).value().value());
    return ids;
  }

  ::tolm::test::TempDir tmp{"tolm-restore"};
  // Initialised from tmp.path, so tmp has to stay declared above it.
  const std::filesystem::path root = tmp.path;
  // Optional, as is the store, because both can be opened only once the constructor's body has
  // made the directory.
  std::optional<index::Index> idx;
  std::optional<store::LocalStore> store;
};

inline imap::SourceError refused(std::optional<std::string> code = {}, bool bad = false) {
  imap::Refusal refusal;
  refusal.bad = bad;
  refusal.code = std::move(code);
  return imap::SourceError::from(imap::ImapError::refused(refusal));
}
inline imap::SourceError lost() { return imap::SourceError::connection(std::string("connection reset")); }
inline imap::SourceError throttled() {
  return imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::Throttled));
}
inline imap::SourceError over_quota() {
  return imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::QuotaExceeded));
}

// An IMAP account in memory. Several FakeAccount sessions may share one
// Mailboxes (the "server"), as the sessions of one restore share the account.
struct Mailboxes {
  struct Message {
    std::uint32_t uid = 0;
    std::string raw;
    std::vector<std::string> flags;
    std::chrono::sys_seconds internal_date;
  };
  struct Box {
    imap::RemoteFolder folder;
    std::uint32_t uidvalidity = 1000;
    // Each message stored or copied into the box takes this value and raises it, so UIDs are not
    // reused and the messages stay in ascending UID order.
    std::uint32_t next_uid = 1;
    std::vector<Message> messages;
  };
  // Guards the boxes and the order list. It is not recursive, so code that holds it must not call
  // add or messages.
  std::mutex mutex;
  std::map<std::string, Box> boxes;
  // The names in the order they were added, which the map, sorted by name, does not keep. Each
  // name here must also be a key of boxes.
  std::vector<std::string> order;

  imap::RemoteFolder& add(const std::string& name, imap::SpecialUse use = imap::SpecialUse::None,
                          bool selectable = true) {
    std::lock_guard lock(mutex);
    Box box;
    box.folder = imap::RemoteFolder{name, name, std::string("/"), use, selectable};
    // Gives each folder a value of its own: 1000 for the first, 1001 for the second.
    box.uidvalidity = 1000 + static_cast<std::uint32_t>(boxes.size());
    // A name that exists already keeps its box, messages and UIDVALIDITY, and the new use and
    // selectable values are dropped. Checking fresh keeps the name from being listed twice.
    auto [it, fresh] = boxes.emplace(name, std::move(box));
    if (fresh) order.push_back(name);
    // The reference stays valid after later adds, as map nodes do not move, but the lock no longer
    // covers what is done through it.
    return it->second.folder;
  }
  std::vector<Message> messages(const std::string& name) {
    std::lock_guard lock(mutex);
    // Returns a copy, so the test can inspect it without the lock. An unknown name throws instead
    // of looking like an empty folder.
    return boxes.at(name).messages;
  }
};

// One connection to the shared account. The supported folder calls pass through check, which logs
// the command and then fails if the session is dead, so the log counts attempts and not successes.
// The Mailboxes is held by reference and must outlive the session.
class FakeAccount final : public RestoreSession {
  Mailboxes& server_;

 public:
  explicit FakeAccount(Mailboxes& server, imap::ServerCaps caps = {}) : server_(server), caps_(caps) {
    // Set whatever the caller passed; a test that needs a server without it has to clear
    // caps_.uidplus after construction.
    caps_.uidplus = true;
  }

  imap::ServerCaps caps_;
  // Called before each APPEND of a message; an error refuses it (or, for a
  // session error, drops the session: later calls fail until reconnect).
  std::function<std::optional<imap::SourceError>(const imap::AppendMessage&)> on_append;
  // Stores the message even though on_append refused it (refused but stored).
  bool store_refused = false;
  // Stays in force for each CREATE until the test clears it, and is consulted before on_create.
  std::optional<imap::SourceError> create_error;
  // Refuses the CREATE of one folder name.
  std::function<std::optional<imap::SourceError>(std::string_view)> on_create;
  // Fails a single LIST and is then cleared, so the next LIST succeeds.
  std::optional<imap::SourceError> list_error;
  // One entry is used up per reconnect: with two queued, the first two attempts fail and the third
  // succeeds.
  std::deque<imap::SourceError> reconnect_errors;
  std::vector<std::string> commands;
  // Counts attempts, the failed ones included.
  int reconnects = 0;
  bool dead = false;

  // What NAMESPACE answers: the top level unless a test sets a prefix.
  imap::Namespace personal;

  imap::ServerCaps caps() const override { return caps_; }
  imap::SourceResult<imap::Namespace> personal_namespace() override {
    if (auto failed = check("NAMESPACE")) return std::unexpected(*failed);
    return personal;
  }

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override {
    if (auto failed = check("LIST")) return std::unexpected(*failed);
    if (list_error) return std::unexpected(*std::exchange(list_error, std::nullopt));
    std::lock_guard lock(server_.mutex);
    std::vector<imap::RemoteFolder> out;
    for (const auto& name : server_.order) out.push_back(server_.boxes.at(name).folder);
    return out;
  }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder& folder) override {
    if (auto failed = check("STATUS " + folder.name)) return std::unexpected(*failed);
    return status_of(folder.name);
  }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& folder) override {
    if (auto failed = check("EXAMINE " + folder.name)) return std::unexpected(*failed);
    auto status = status_of(folder.name);
    // Only a folder that exists becomes the selected one; a failed EXAMINE leaves the earlier
    // selection in place.
    if (status) selected_ = folder.name;
    return status;
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override {
    if (auto failed = check("SEARCH UID " + std::to_string(after + 1) + ":*")) return std::unexpected(*failed);
    std::vector<std::uint32_t> out;
    std::lock_guard lock(server_.mutex);
    // Relies on a selected folder: selected_ is read here without a check.
    for (const auto& m : server_.boxes.at(*selected_).messages) {
      // Strictly above: with UIDs 1 to 4, after = 4 gives an empty list.
      if (m.uid > after) out.push_back(m.uid);
    }
    return out;
  }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override { return uids_after(0); }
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
  imap::SourceResult<void> reconnect() override {
    // Logged directly and not through check, which would refuse the call on a dead session.
    commands.push_back("RECONNECT");
    ++reconnects;
    if (!reconnect_errors.empty()) {
      // A failed attempt returns before the lines below, so a dead session stays dead.
      auto error = reconnect_errors.front();
      reconnect_errors.pop_front();
      return std::unexpected(error);
    }
    dead = false;
    // A new connection has no folder selected; the caller must EXAMINE again before it searches,
    // fetches or copies.
    selected_.reset();
    return {};
  }

  imap::SourceResult<imap::RemoteFolder> create_folder(std::string_view name) override {
    if (auto failed = check("CREATE " + std::string(name))) return std::unexpected(*failed);
    if (create_error) return std::unexpected(*create_error);
    if (on_create) {
      if (auto refusal = on_create(name)) return std::unexpected(*refusal);
    }
    // Creating a folder that exists succeeds and returns the one that is there. add takes the
    // server's mutex itself, so it must not be held here.
    return server_.add(std::string(name));
  }
  imap::AppendResult append(const imap::RemoteFolder& folder, const imap::AppendMessage& message) override {
    return append_many(folder, std::span(&message, 1)).front();
  }
  std::vector<imap::AppendResult> append_many(const imap::RemoteFolder& folder,
                                              std::span<const imap::AppendMessage> messages) override {
    std::vector<imap::AppendResult> out;
    for (const auto& message : messages) {
      // Checked for each message, so the log has one APPEND entry per message and the result is
      // always as long as the input. If the second of three loses the connection, the third is
      // logged too and answered with "connection lost".
      if (auto failed = check("APPEND " + folder.name)) {
        out.push_back(std::unexpected(*failed));
        continue;
      }
      std::optional<imap::SourceError> refusal = on_append ? on_append(message) : std::nullopt;
      if (refusal && retry_session_error(*refusal)) {
        // A dropped connection kills the session; the server may have
        // stored the message before the answer was lost.
        if (store_refused) store_message(folder.name, message);
        // The other session errors leave the session usable, so the next message in the batch is
        // tried as usual.
        if (refusal->kind() == imap::SourceError::Kind::Connection) dead = true;
        out.push_back(std::unexpected(*refusal));
        continue;
      }
      imap::AppendedUid uid;
      // The UID is handed out only on acceptance. A message that was refused but stored can be
      // found only by a later search or fetch, which is the case a restore has to recognise to
      // avoid a duplicate.
      if (!refusal || store_refused) uid = store_message(folder.name, message);
      if (refusal) {
        out.push_back(std::unexpected(*refusal));
      } else {
        out.push_back(std::optional<imap::AppendedUid>(uid));
      }
    }
    return out;
  }
  imap::SourceResult<std::vector<imap::ExistingMessage>> existing_messages(
      std::span<const std::uint32_t> uids) override {
    if (auto failed = check("FETCH " + std::to_string(uids.size()))) return std::unexpected(*failed);
    // Catches a fetch made after a reconnect without a new EXAMINE.
    if (!selected_) return std::unexpected(imap::SourceError::connection(std::string("no folder selected")));
    // The answer follows the order of the mailbox, not of the request; a UID asked for twice comes
    // back once, and an unknown one is left out.
    std::set<std::uint32_t> wanted(uids.begin(), uids.end());
    std::vector<imap::ExistingMessage> out;
    std::lock_guard lock(server_.mutex);
    for (const auto& m : server_.boxes.at(*selected_).messages) {
      if (!wanted.contains(m.uid)) continue;
      imap::ExistingMessage e;
      e.uid = m.uid;
      e.size = static_cast<std::uint32_t>(m.raw.size());
      e.internal_date = std::pair{m.internal_date, 0};
      // Only the Message-ID is offered as header. A message without one leaves the field
      // untouched, so it can be matched by size and date alone.
      if (auto id = meta::message_id(m.raw)) e.header = "Message-ID: " + *id + "\r\n\r\n";
      out.push_back(std::move(e));
    }
    return out;
  }
  imap::SourceResult<void> copy_uids(std::span<const std::uint32_t> uids, const imap::RemoteFolder& folder) override {
    if (auto failed = check("COPY " + std::to_string(uids.size()) + " " + folder.name)) {
      return std::unexpected(*failed);
    }
    std::lock_guard lock(server_.mutex);
    auto& from = server_.boxes.at(*selected_);
    // The target has to exist already: at() throws for an unknown folder, where a refusal would be
    // returned as an error.
    auto& to = server_.boxes.at(folder.name);
    for (auto uid : uids) {
      for (const auto& m : from.messages) {
        if (m.uid != uid) continue;
        auto copy = m;
        // Copies are numbered in the order requested: UIDs 3 and 1 copied into a box whose next
        // UID is 5 become 5 and 6. A UID missing from the source is skipped, and the call still
        // succeeds.
        copy.uid = to.next_uid++;
        to.messages.push_back(std::move(copy));
      }
    }
    return {};
  }

 private:
  static bool retry_session_error(const imap::SourceError& error) {
    using K = imap::SourceError::Kind;
    // These kinds concern the session or the account and not the one message, so append_many
    // handles them apart from a plain refusal.
    return error.kind() == K::Connection || error.kind() == K::Throttled || error.kind() == K::Quota ||
           error.kind() == K::LoginRejected;
  }
  static imap::SourceError unsupported_error() {
    return imap::SourceError::from(imap::ImapError::unsupported("fake"));
  }
  static std::unexpected<imap::SourceError> unsupported() { return std::unexpected(unsupported_error()); }

  std::optional<imap::SourceError> check(std::string command) {
    // Comes before the dead test, so a call on a lost session is still counted.
    commands.push_back(std::move(command));
    if (dead) return imap::SourceError::connection(std::string("connection lost"));
    return std::nullopt;
  }
  imap::SourceResult<imap::FolderStatus> status_of(const std::string& name) {
    std::lock_guard lock(server_.mutex);
    auto it = server_.boxes.find(name);
    // An unknown folder is a refusal with a code, so the session stays alive.
    if (it == server_.boxes.end()) return std::unexpected(refused("NONEXISTENT"));
    imap::FolderStatus status;
    status.uidvalidity = it->second.uidvalidity;
    status.messages = static_cast<std::uint32_t>(it->second.messages.size());
    status.uid_next = it->second.next_uid;
    return status;
  }
  // Takes the mutex itself, so callers must not hold it. The folder must exist, and the UID and
  // UIDVALIDITY are read under the same lock.
  imap::AppendedUid store_message(const std::string& name, const imap::AppendMessage& message) {
    std::lock_guard lock(server_.mutex);
    auto& box = server_.boxes.at(name);
    Mailboxes::Message stored;
    stored.uid = box.next_uid++;
    stored.raw = std::string(message.raw);
    stored.flags.assign(message.flags.begin(), message.flags.end());
    stored.internal_date = message.internal_date;
    box.messages.push_back(stored);
    return imap::AppendedUid{box.uidvalidity, stored.uid};
  }

  // Unset until an EXAMINE succeeds, and again after each successful reconnect.
  std::optional<std::string> selected_;
};

}  // namespace tolm::restore::test
