// Message-level operations of an IMAP session: UID searches, sizes, whole
// messages, flags (optionally CONDSTORE's CHANGEDSINCE) and QRESYNC changes.
#include <algorithm>

#include <fmt/format.h>

#include "sources/imap/imap_log.h"
#include "sources/imap/imap_session.h"
#include "sources/imap/utf7.h"

namespace tolm::imap {
namespace {

std::vector<std::string> flag_texts(const std::optional<std::vector<std::string>>& flags) {
  std::vector<std::string> out;
  if (!flags) return out;
  out.reserve(flags->size());
  for (const std::string& flag : *flags) out.push_back(wire::flag_to_string(flag));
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

namespace {

// Most commands sent ahead and not yet read; a hint beyond it is ignored.
constexpr std::size_t kMostAhead = 4;

const char* fetch_items(const ServerCaps& caps) {
  return caps.gmail ? "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[] X-GM-LABELS X-GM-MSGID)"
                    : "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])";
}

// Keeps a complete FETCH answer (UID, BODY[] and INTERNALDATE) as a message
// of `to`; an incomplete one is dropped.
void keep_message(wire::FetchData& fetch, detail::Ahead& to) {
  wire::BodySection* body = nullptr;
  for (auto& section : fetch.sections) {
    if (section.section.empty() && section.data) body = &section;
  }
  if (body == nullptr || !fetch.internal_date) return;
  FetchedMessage message;
  message.uid = *fetch.uid;
  message.flags = flag_texts(fetch.flags);
  message.internal_date = fetch.internal_date->utc;
  message.size = fetch.rfc822_size;
  message.raw = std::move(*body->data);
  if (fetch.gmail_labels) message.gmail_labels = decoded_labels(*fetch.gmail_labels);
  message.gmail_msgid = fetch.gmail_msgid;
  to.bytes += message.raw.size();
  to.messages.push_back(std::move(message));
}

// Gives a FETCH answer to the unfinished command that asked for its UID: a
// server may run pipelined FETCH commands side by side and mix their
// answers, and the commands sent ahead ask for UIDs of their own. An answer
// for a UID none asked for goes to the oldest unfinished one: a size
// request keeps any answer with a size, a fetch drops it. False when no
// command is unfinished.
bool route(std::deque<detail::Ahead>& ahead, wire::FetchData& fetch) {
  detail::Ahead* oldest = nullptr;
  for (auto& entry : ahead) {
    if (entry.done) continue;
    if (oldest == nullptr) oldest = &entry;
    if (fetch.uid && std::binary_search(entry.sorted.begin(), entry.sorted.end(), *fetch.uid)) {
      oldest = &entry;
      break;
    }
  }
  if (oldest == nullptr) return false;
  if (!fetch.uid) return true;
  const bool asked = std::binary_search(oldest->sorted.begin(), oldest->sorted.end(), *fetch.uid);
  if (oldest->kind == detail::Ahead::Kind::Sizes) {
    if (fetch.rfc822_size) oldest->sizes.emplace_back(*fetch.uid, *fetch.rfc822_size);
  } else if (asked) {
    keep_message(fetch, *oldest);
  }
  return true;
}

void send_hint(ImapSource::Impl& s, detail::Ahead::Kind kind, std::span<const std::uint32_t> uids) {
  if (uids.empty() || !s.session || !s.selected || s.ahead.size() >= kMostAhead) return;
  // A failed send leaves nothing queued; the call that reads the answer
  // then meets the same failure.
  (void)s.run(s.send_ahead(kind, uids));
}

}  // namespace

asio::awaitable<ImapResult<void>> ImapSource::Impl::send_ahead(detail::Ahead::Kind kind,
                                                               std::span<const std::uint32_t> uids) {
  const std::string command =
      fmt::format("UID FETCH {} {}", uid_set(uids),
                  kind == detail::Ahead::Kind::Sizes ? "(UID RFC822.SIZE)" : fetch_items(caps));
  auto tag = co_await timed(timeouts.command, connection().send_command(command));
  if (!tag) co_return std::unexpected(std::move(tag.error()));
  detail::Ahead entry;
  entry.kind = kind;
  entry.uids.assign(uids.begin(), uids.end());
  entry.sorted = entry.uids;
  std::sort(entry.sorted.begin(), entry.sorted.end());
  entry.tag = std::move(*tag);
  if (kind == detail::Ahead::Kind::Fetch) entry.messages.reserve(uids.size());
  ahead.push_back(std::move(entry));
  co_return ImapResult<void>{};
}

asio::awaitable<detail::ProtocolResult<void>> ImapSource::Impl::read_ahead_until(const std::string& tag) {
  auto entry = [this](const std::string& wanted) -> detail::Ahead* {
    for (auto& candidate : ahead) {
      if (candidate.tag == wanted) return &candidate;
    }
    return nullptr;
  };
  detail::Connection& c = connection();
  while (true) {
    const detail::Ahead* wanted = entry(tag);
    if (wanted == nullptr || wanted->done) co_return detail::ProtocolResult<void>{};
    auto response = co_await c.read_response();
    if (!response) {
      if (response.error().kind != ProtocolError::Kind::Parse || c.broken()) {
        co_return std::unexpected(std::move(response.error()));
      }
      // The framing held: the response belongs to the oldest command still
      // being answered, which fails once its tagged answer comes.
      for (auto& candidate : ahead) {
        if (candidate.done) continue;
        if (!candidate.unreadable) candidate.unreadable = response.error();
        break;
      }
      continue;
    }
    if (auto* tagged = std::get_if<wire::Tagged>(&*response)) {
      detail::Ahead* answered = entry(tagged->tag);
      if (answered == nullptr || answered->done) continue;  // an answer to nothing outstanding
      auto result = detail::tagged_result(std::move(*tagged));
      if (answered->unreadable) {
        answered->done = std::unexpected(*answered->unreadable);
      } else if (!result) {
        answered->done = std::unexpected(std::move(result.error()));
      } else {
        answered->done = detail::ProtocolResult<void>{};
      }
      continue;
    }
    if (std::holds_alternative<wire::Continuation>(*response)) continue;
    if (auto* fetch = std::get_if<wire::FetchData>(&*response); fetch != nullptr && route(ahead, *fetch)) continue;
    c.unsolicited().push_back(std::move(*response));
  }
}

asio::awaitable<ImapResult<void>> ImapSource::Impl::settle_ahead() {
  ImapResult<void> result;
  for (std::size_t i = 0; i < ahead.size() && session; ++i) {
    if (ahead[i].done) continue;
    const std::string tag = ahead[i].tag;
    result = checked(co_await timed(timeouts.command, read_ahead_until(tag)));
    if (!result) break;
  }
  ahead.clear();
  co_return result;
}

asio::awaitable<ImapResult<detail::Ahead>> ImapSource::Impl::claim_ahead(detail::Ahead::Kind kind,
                                                                         std::span<const std::uint32_t> uids) {
  auto same = [&](const detail::Ahead& entry) {
    return entry.kind == kind && std::equal(entry.uids.begin(), entry.uids.end(), uids.begin(), uids.end());
  };
  if (std::none_of(ahead.begin(), ahead.end(), same)) {
    if (auto settled = co_await settle_ahead(); !settled) co_return std::unexpected(std::move(settled.error()));
    if (auto sent = co_await send_ahead(kind, uids); !sent) co_return std::unexpected(std::move(sent.error()));
  }
  const std::string tag = std::find_if(ahead.begin(), ahead.end(), same)->tag;
  auto read = checked(co_await timed(timeouts.command, read_ahead_until(tag)));
  if (!read) {
    ahead.clear();  // the connection is gone, and every answer with it
    co_return std::unexpected(std::move(read.error()));
  }
  auto found = std::find_if(ahead.begin(), ahead.end(), [&](const detail::Ahead& entry) { return entry.tag == tag; });
  detail::Ahead claimed = std::move(*found);
  ahead.erase(found);
  if (!*claimed.done) co_return std::unexpected(from_protocol_error(std::move(claimed.done->error())));
  drain_unsolicited();
  co_return claimed;
}

SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ImapSource::sizes(
    std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto claimed = s.run(s.claim_ahead(detail::Ahead::Kind::Sizes, uids));
  if (!claimed) return std::unexpected(SourceError::from(std::move(claimed.error())));
  return std::move(claimed->sizes);
}

SourceResult<std::vector<FetchedMessage>> ImapSource::fetch(std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<FetchedMessage>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto claimed = s.run(s.claim_ahead(detail::Ahead::Kind::Fetch, uids));
  if (!claimed) return std::unexpected(SourceError::from(std::move(claimed.error())));
  detail::log(LogLevel::Debug, "fetched messages",
              {{"requested", uids.size()}, {"received", claimed->messages.size()}, {"bytes", claimed->bytes}});
  return std::move(claimed->messages);
}

void ImapSource::sizes_ahead(std::span<const std::uint32_t> uids) {
  send_hint(*impl_, detail::Ahead::Kind::Sizes, uids);
}

void ImapSource::fetch_ahead(std::span<const std::uint32_t> uids) {
  send_hint(*impl_, detail::Ahead::Kind::Fetch, uids);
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
