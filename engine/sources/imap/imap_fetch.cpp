// Message-level operations of an IMAP session: UID searches, sizes, whole
// messages, flags (optionally CONDSTORE's CHANGEDSINCE) and QRESYNC changes.
#include <algorithm>

#include <fmt/format.h>

#include "sources/imap/imap_log.h"
#include "sources/imap/imap_session.h"
#include "sources/imap/utf7.h"

namespace tolm::imap {
namespace {

// The flags of a message as the backup keeps them. \Recent is left out: it
// is the state of one session (the first session to see a message after it
// arrived), not a property of the message, and RFC 9051 dropped it.
std::vector<std::string> flag_texts(const std::optional<std::vector<std::string>>& flags) {
  std::vector<std::string> out;
  if (!flags) return out;
  out.reserve(flags->size());
  for (const std::string& flag : *flags) {
    std::string text = wire::flag_to_string(flag);
    if (text != "\\Recent") out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> decoded_labels(std::vector<std::string>& labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (std::string& label : labels) {
    auto decoded = utf7::decode(label);
    out.push_back(decoded ? std::move(*decoded) : std::move(label));
  }
  return out;
}

void sort_unique(std::vector<std::uint32_t>& uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
}

}  // namespace

namespace {

asio::awaitable<ImapResult<std::vector<std::uint32_t>>> search(ImapSource::Impl& s, std::string criterion) {
  std::vector<std::uint32_t> uids;
  auto answered = s.checked(co_await s.timed(s.timeouts.command, s.connection().run("UID SEARCH " + criterion, [&](wire::Response& r) {
    auto* data = std::get_if<wire::SearchData>(&r);
    if (data == nullptr) return false;
    uids.insert(uids.end(), data->numbers.begin(), data->numbers.end());
    return true;
  })));
  if (!answered) co_return std::unexpected(answered.error());
  s.drain_unsolicited();
  sort_unique(uids);
  co_return uids;
}

}  // namespace

SourceResult<std::vector<std::uint32_t>> ImapSource::uids_after(std::uint32_t after) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  const std::uint32_t from = after == UINT32_MAX ? after : after + 1;
  auto uids = s.block(search(s, fmt::format("UID {}:*", from)));
  if (!uids) return std::unexpected(SourceError::from(std::move(uids.error())));
  // "n:*" always matches the last message, even below n.
  std::erase_if(*uids, [after](std::uint32_t uid) { return uid <= after; });
  return std::move(*uids);
}

SourceResult<std::vector<std::uint32_t>> ImapSource::all_uids() {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  return to_source(s.block(search(s, "ALL")));
}

SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ImapSource::sizes(
    std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, uids]() -> asio::awaitable<ImapResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>>> {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command,
        s.connection().run(fmt::format("UID FETCH {} (UID RFC822.SIZE)", uid_set(uids)), [&](wire::Response& r) {
          auto* fetch = std::get_if<wire::FetchData>(&r);
          if (fetch == nullptr) return false;
          if (fetch->uid && fetch->rfc822_size) out.emplace_back(*fetch->uid, *fetch->rfc822_size);
          return true;
        })));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    co_return out;
  };
  return to_source(s.block(task()));
}

SourceResult<std::vector<FetchedMessage>> ImapSource::fetch(std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<FetchedMessage>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, uids]() -> asio::awaitable<ImapResult<std::vector<FetchedMessage>>> {
    const char* items = s.caps.gmail ? "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[] X-GM-LABELS X-GM-MSGID)"
                                     : "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])";
    std::vector<std::uint32_t> wanted(uids.begin(), uids.end());
    std::sort(wanted.begin(), wanted.end());
    std::vector<FetchedMessage> messages;
    messages.reserve(uids.size());
    std::uint64_t bytes = 0;
    auto consume = [&](wire::Response& r) {
      auto* fetch = std::get_if<wire::FetchData>(&r);
      if (fetch == nullptr) return false;
      if (!fetch->uid || !std::binary_search(wanted.begin(), wanted.end(), *fetch->uid)) return true;
      wire::BodySection* body = nullptr;
      for (auto& section : fetch->sections) {
        if (section.section.empty() && section.data) body = &section;
      }
      if (body == nullptr || !fetch->internal_date) return true;
      FetchedMessage message;
      message.uid = *fetch->uid;
      message.flags = flag_texts(fetch->flags);
      message.internal_date = fetch->internal_date->utc;
      message.size = fetch->rfc822_size;
      message.raw = std::move(*body->data);
      if (fetch->gmail_labels) message.gmail_labels = decoded_labels(*fetch->gmail_labels);
      message.gmail_msgid = fetch->gmail_msgid;
      bytes += message.raw.size();
      messages.push_back(std::move(message));
      return true;
    };
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command, s.connection().run(fmt::format("UID FETCH {} {}", uid_set(uids), items), consume)));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    detail::log(LogLevel::Debug, "fetched messages",
                {{"requested", uids.size()},
                 {"received", messages.size()},
                 {"bytes", bytes}});
    co_return messages;
  };
  return to_source(s.block(task()));
}

SourceResult<std::vector<FlagUpdate>> ImapSource::flags(std::optional<std::uint64_t> since) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (s.selected_messages == 0) return std::vector<FlagUpdate>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, since]() -> asio::awaitable<ImapResult<std::vector<FlagUpdate>>> {
    const std::string items = s.caps.gmail ? "(UID FLAGS X-GM-LABELS)" : "(UID FLAGS)";
    const std::string text = since && s.caps.condstore ? fmt::format("{} (CHANGEDSINCE {})", items, *since) : items;
    std::vector<FlagUpdate> updates;
    auto answered = s.checked(co_await s.timed(s.timeouts.command, s.connection().run("UID FETCH 1:* " + text, [&](wire::Response& r) {
      auto* fetch = std::get_if<wire::FetchData>(&r);
      if (fetch == nullptr) return false;
      if (!fetch->uid) return true;
      FlagUpdate update{*fetch->uid, flag_texts(fetch->flags), std::nullopt};
      if (s.caps.gmail) {
        update.labels = fetch->gmail_labels ? decoded_labels(*fetch->gmail_labels) : std::vector<std::string>{};
      }
      updates.push_back(std::move(update));
      return true;
    })));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    detail::log(LogLevel::Debug, "fetched flags", {{"count", updates.size()}});
    co_return updates;
  };
  return to_source(s.block(task()));
}

SourceResult<ChangesSince> ImapSource::changes_since(const RemoteFolder& folder, std::uint32_t expected_uidvalidity,
                                                     std::uint64_t modseq) {
  Impl& s = *impl_;
  if (!s.caps.qresync) return std::unexpected(SourceError::from(ImapError::unsupported("QRESYNC")));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, &folder, expected_uidvalidity, modseq]() -> asio::awaitable<ImapResult<ChangesSince>> {
    // The caller has usually just examined the folder; a second EXAMINE
    // would only cost the server another look at the mailbox.
    ImapResult<FolderStatus> status;
    if (s.examined && s.examined->raw == folder.raw && s.examined->commands_sent == s.connection().commands_sent()) {
      status = s.examined->status;
    } else {
      status = co_await s.examine_folder(folder);
    }
    if (!status) co_return std::unexpected(status.error());
    if (status->uidvalidity != expected_uidvalidity) {
      co_return std::unexpected(ImapError::uid_validity_changed(expected_uidvalidity, status->uidvalidity));
    }
    s.drain_unsolicited();
    ChangesSince changes;
    changes.highest_modseq = status->highest_modseq;
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command,
        s.connection().run(fmt::format("UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE {} VANISHED)", modseq),
                           [&](wire::Response& r) {
                             auto* fetch = std::get_if<wire::FetchData>(&r);
                             if (fetch == nullptr) return false;
                             if (fetch->uid) changes.flag_changes.emplace_back(*fetch->uid, flag_texts(fetch->flags));
                             return true;
                           })));
    if (!answered) co_return std::unexpected(answered.error());
    std::vector<UidRange> vanished;
    auto& queue = s.connection().unsolicited();
    while (!queue.empty()) {
      if (auto* data = std::get_if<wire::VanishedData>(&queue.front())) {
        vanished.insert(vanished.end(), data->uids.begin(), data->uids.end());
      }
      queue.pop_front();
    }
    changes.vanished = UidRanges::from_ranges(std::move(vanished));
    detail::log(LogLevel::Debug, "qresync changes",
                {{"vanished_ranges", changes.vanished.ranges().size()},
                 {"flag_changes", changes.flag_changes.size()}});
    co_return changes;
  };
  return to_source(s.block(task()));
}

}  // namespace tolm::imap
