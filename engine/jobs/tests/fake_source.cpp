/*
 * Keeps a mail account in memory and answers the calls of an IMAP source from it. Tests change the
 * mailbox through deliver, expunge and recreate, which keep uids, modseqs and expunge records in
 * step, and the protocol calls read that state. Those calls first pass through check, which logs
 * them and can return a scripted fault; a fault that breaks the connection is repeated until
 * reconnect succeeds. A folder must be selected by examine or changes_since before uids, sizes,
 * messages or flags are asked for, because those calls dereference the selection unchecked.
 */
#include "fake_source.h"

#include <fmt/format.h>

namespace tolm::sync::test {

imap::SourceError connection_lost() { return imap::SourceError::connection(std::string("connection reset by test")); }
imap::SourceError command_failed() {
  return imap::SourceError::from(imap::ImapError::refused(imap::Refusal::from_parts(false, std::nullopt, "no")));
}
imap::SourceError throttled() { return imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::Throttled)); }
imap::SourceError quota() { return imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::QuotaExceeded)); }
imap::SourceError login_rejected() {
  return imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::LoginRejected));
}

// Call it once per name: a second call keeps the folder's mail but enters the name in the listing
// order again, so the folder would be listed twice.
FakeFolder& FakeSource::add_folder(const std::string& name, imap::SpecialUse use, bool selectable) {
  FakeFolder& folder = folders[name];
  folder.remote = imap::RemoteFolder{name, name, std::string("/"), use, selectable};
  list_order.push_back(name);
  return folder;
}

std::uint32_t FakeSource::deliver(const std::string& name, const std::string& raw, std::vector<std::string> flags) {
  FakeFolder& folder = folders.at(name);
  // The message takes the current uid_next, but the modseq after the current highest: with
  // uid_next 4 and highest_modseq 9 it gets uid 4 and modseq 10.
  const std::uint32_t uid = folder.uid_next++;
  FakeMessage message;
  message.raw = raw;
  message.flags = std::move(flags);
  message.modseq = ++folder.highest_modseq;
  folder.messages[uid] = std::move(message);
  return uid;
}

void FakeSource::expunge(const std::string& name, std::uint32_t uid) {
  FakeFolder& folder = folders.at(name);
  folder.messages.erase(uid);
  // The removal gets a modseq of its own, by which changes_since later decides whether to report
  // it. uid_next stays as it is, so the uid is not handed out again.
  folder.expunged[uid] = ++folder.highest_modseq;
}

void FakeSource::recreate(const std::string& name, std::uint32_t uidvalidity) {
  FakeFolder& folder = folders.at(name);
  std::map<std::uint32_t, FakeMessage> renumbered;
  std::uint32_t uid = 1;
  // Renumbers from 1 in the old uid order: 3, 5 and 9 become 1, 2 and 3, and uid_next becomes 4.
  // Modseqs are kept.
  for (auto& [old, message] : folder.messages) renumbered[uid++] = std::move(message);
  folder.messages = std::move(renumbered);
  folder.uid_next = uid;
  folder.uidvalidity = uidvalidity;
  // The expunge records name uids of the old numbering and would otherwise be reported against the
  // new messages.
  folder.expunged.clear();
}

// Faults are matched on the short op, while the log gets the full call text. The call is logged
// first, so attempts that fail appear in the log too.
std::optional<imap::SourceError> FakeSource::check(std::string_view op, std::string call) {
  calls.push_back(std::move(call));
  if (dead_ && op != "reconnect") return dead_;
  if (fault) {
    if (auto error = fault(op)) {
      // These three kinds leave the connection usable. Any other fault is kept in dead_ and
      // answers later calls without asking the fault hook again. A failing reconnect is not
      // stored, so an earlier error stays in place.
      if (error->kind() != imap::SourceError::Kind::UidValidityChanged &&
          error->kind() != imap::SourceError::Kind::Unsupported && error->kind() != imap::SourceError::Kind::Command &&
          op != "reconnect") {
        dead_ = error;
      }
      return error;
    }
  }
  return std::nullopt;
}

imap::SourceResult<std::vector<imap::RemoteFolder>> FakeSource::list_folders() {
  if (auto error = check("list", "list")) return std::unexpected(*error);
  std::vector<imap::RemoteFolder> listed;
  // Follows the order in which folders were added and skips names a test has since taken out of
  // the map.
  for (const auto& name : list_order) {
    if (auto found = folders.find(name); found != folders.end()) listed.push_back(found->second.remote);
  }
  return listed;
}

// Does not go through check itself, so folder_status and examine log one call each and ask the
// fault hook once.
imap::SourceResult<imap::FolderStatus> FakeSource::status_of(const imap::RemoteFolder& remote) {
  auto found = folders.find(remote.name);
  if (found == folders.end()) return std::unexpected(command_failed());
  const FakeFolder& folder = found->second;
  imap::FolderStatus status;
  status.uidvalidity = folder.uidvalidity;
  status.messages = static_cast<std::uint32_t>(folder.messages.size());
  status.uid_next = folder.uid_next;
  // Without CONDSTORE or QRESYNC the field stays unset, as from a server that has no modseqs.
  if (caps.condstore || caps.qresync) status.highest_modseq = folder.highest_modseq;
  return status;
}

imap::SourceResult<imap::FolderStatus> FakeSource::folder_status(const imap::RemoteFolder& folder) {
  if (auto error = check("status", "status " + folder.name)) return std::unexpected(*error);
  return status_of(folder);
}

imap::SourceResult<imap::FolderStatus> FakeSource::examine(const imap::RemoteFolder& folder) {
  if (auto error = check("examine", "examine " + folder.name)) return std::unexpected(*error);
  auto status = status_of(folder);
  // Selected only on success; a failed examine leaves the earlier selection in place.
  if (status) selected_ = folder.name;
  return status;
}

imap::SourceResult<std::vector<std::uint32_t>> FakeSource::uids_after(std::uint32_t after) {
  if (auto error = check("uids_after", fmt::format("uids_after {}", after))) return std::unexpected(*error);
  std::vector<std::uint32_t> uids;
  for (const auto& [uid, message] : folders.at(*selected_).messages) {
    // The bound is exclusive: of uids 4, 5 and 6, asking after 5 gives only 6.
    if (uid > after) uids.push_back(uid);
  }
  return uids;
}

imap::SourceResult<std::vector<std::uint32_t>> FakeSource::all_uids() {
  if (auto error = check("all_uids", "all_uids")) return std::unexpected(*error);
  std::vector<std::uint32_t> uids;
  for (const auto& [uid, message] : folders.at(*selected_).messages) uids.push_back(uid);
  return uids;
}

imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> FakeSource::sizes(
    std::span<const std::uint32_t> uids) {
  if (auto error = check("sizes", fmt::format("sizes {}", uids.size()))) return std::unexpected(*error);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const auto& messages = folders.at(*selected_).messages;
  for (std::uint32_t uid : uids) {
    if (auto found = messages.find(uid); found != messages.end()) {
      // The announced size lets a test claim a size that differs from the stored text. Unknown
      // uids are left out, so the answer can be shorter than the request.
      out.emplace_back(uid, found->second.announced_size.value_or(static_cast<std::uint32_t>(found->second.raw.size())));
    }
  }
  return out;
}

// The ahead calls only leave a log entry. They skip check, so they cannot fail and do not trigger
// a scripted fault.
void FakeSource::sizes_ahead(std::span<const std::uint32_t> uids) {
  calls.push_back(fmt::format("ahead sizes {}", fmt::join(uids, ",")));
}

void FakeSource::fetch_ahead(std::span<const std::uint32_t> uids) {
  calls.push_back(fmt::format("ahead fetch {}", fmt::join(uids, ",")));
}

void FakeSource::all_uids_ahead() { calls.push_back("ahead all_uids"); }

void FakeSource::flags_ahead(std::optional<std::uint64_t> since) {
  calls.push_back(since ? fmt::format("ahead flags {}", *since) : std::string("ahead flags"));
}

imap::SourceResult<std::vector<imap::FetchedMessage>> FakeSource::fetch(std::span<const std::uint32_t> uids) {
  if (auto error = check("fetch", fmt::format("fetch {}", fmt::join(uids, ",")))) return std::unexpected(*error);
  std::vector<imap::FetchedMessage> out;
  const auto& messages = folders.at(*selected_).messages;
  // One message announced above the limit breaks the connection before anything is returned, even
  // if the other uids would fit. Exactly the limit still passes, and only the announced size
  // counts.
  for (std::uint32_t uid : uids) {
    auto found = messages.find(uid);
    if (found != messages.end() && found->second.announced_size.value_or(0) > imap::kMaxMessageBytes) {
      dead_ = connection_lost();
      return std::unexpected(*dead_);
    }
  }
  for (std::uint32_t uid : uids) {
    auto found = messages.find(uid);
    if (found == messages.end()) continue;
    imap::FetchedMessage message;
    message.uid = uid;
    message.flags = found->second.flags;
    message.internal_date = found->second.internal_date;
    // The real length of the text, which can differ from what sizes announced.
    message.size = static_cast<std::uint32_t>(found->second.raw.size());
    message.raw = found->second.raw;
    // With the Gmail capability a message without labels gets an empty list; without it the field
    // stays unset.
    if (caps.gmail) message.gmail_labels = found->second.labels.value_or(std::vector<std::string>{});
    out.push_back(std::move(message));
  }
  return out;
}

imap::SourceResult<std::vector<imap::FlagUpdate>> FakeSource::flags(std::optional<std::uint64_t> since) {
  if (auto error = check("flags", since ? fmt::format("flags since {}", *since) : "flags"))
    return std::unexpected(*error);
  std::vector<imap::FlagUpdate> out;
  for (const auto& [uid, message] : folders.at(*selected_).messages) {
    // The bound is exclusive, so since 10 returns modseq 11 and up; without a bound the flags of
    // the whole folder are returned.
    if (since && message.modseq <= *since) continue;
    imap::FlagUpdate update{uid, message.flags, std::nullopt};
    if (caps.gmail) update.labels = message.labels.value_or(std::vector<std::string>{});
    out.push_back(std::move(update));
  }
  return out;
}

imap::SourceResult<imap::ChangesSince> FakeSource::changes_since(const imap::RemoteFolder& remote,
                                                                 std::uint32_t expected_uidvalidity,
                                                                 std::uint64_t modseq) {
  if (auto error = check("changes_since", fmt::format("changes_since {} {}", remote.name, modseq)))
    return std::unexpected(*error);
  const FakeFolder& folder = folders.at(remote.name);
  // The folder is selected even if the UIDVALIDITY check below fails. That error does not pass
  // through check, so the connection stays usable.
  selected_ = remote.name;
  if (folder.uidvalidity != expected_uidvalidity) {
    return std::unexpected(imap::SourceError::from(
        imap::ImapError::uid_validity_changed(expected_uidvalidity, folder.uidvalidity)));
  }
  imap::ChangesSince changes;
  changes.highest_modseq = folder.highest_modseq;
  for (const auto& [uid, message] : folder.messages) {
    if (message.modseq > modseq) changes.flag_changes.emplace_back(uid, message.flags);
  }
  std::vector<imap::UidRange> vanished;
  for (const auto& [uid, at] : folder.expunged) {
    // An expunge at modseq 12 is reported to a caller that knows 11, but not to one that already
    // knows 12. Each uid goes in as a range of its own.
    if (at > modseq) vanished.push_back({uid, uid});
  }
  changes.vanished = imap::UidRanges::from_ranges(std::move(vanished));
  return changes;
}

imap::SourceResult<void> FakeSource::reconnect() {
  // A scripted fault can fail the reconnect as well, and then the old error and selection remain.
  if (auto error = check("reconnect", "reconnect")) return std::unexpected(*error);
  dead_.reset();
  // A new connection has no folder selected, so the caller has to examine one again. The counter
  // below covers successful reconnects only.
  selected_.reset();
  ++reconnects;
  return {};
}

}  // namespace tolm::sync::test
