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
  // Flags that were not sent and an empty flag list give the same empty result.
  if (!flags) return out;
  out.reserve(flags->size());
  for (const std::string& flag : *flags) {
    std::string text = wire::flag_to_string(flag);
    if (text != "\\Recent") out.push_back(std::move(text));
  }
  return out;
}

// Uses up the strings in `labels`. A label that is not valid modified UTF-7 is kept as the server
// sent it, so a bad name costs no label.
std::vector<std::string> decoded_labels(std::vector<std::string>& labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (std::string& label : labels) {
    auto decoded = utf7::decode(label);
    out.push_back(decoded ? std::move(*decoded) : std::move(label));
  }
  return out;
}

// std::unique removes only neighbouring duplicates, hence the sort first: 7, 3, 7 becomes 3, 7.
void sort_unique(std::vector<std::uint32_t>& uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
}

}  // namespace

namespace {

using Kind = detail::Ahead::Kind;

// Most commands sent ahead and not yet read; a hint beyond it is ignored.
constexpr std::size_t kMostAhead = 4;

// BODY.PEEK[] returns the same bytes as BODY[] but does not set \Seen, so reading a message leaves
// its flags alone. The X-GM items belong to Gmail's extension, and other servers would reject the
// command for them.
std::string fetch_items(const ServerCaps& caps) {
  return caps.gmail ? "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[] X-GM-LABELS X-GM-MSGID)"
                    : "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])";
}

// The finished text is also the key by which claim_ahead finds a command sent earlier. The hint
// and the reading call must therefore both use these builders; any difference in the text means
// that the hint is not found.
std::string sizes_command(std::span<const std::uint32_t> uids) {
  return fmt::format("UID FETCH {} (UID RFC822.SIZE)", uid_set(uids));
}

std::string fetch_command(std::span<const std::uint32_t> uids, const ServerCaps& caps) {
  return fmt::format("UID FETCH {} {}", uid_set(uids), fetch_items(caps));
}

std::string search_command(std::string_view criterion) { return fmt::format("UID SEARCH {}", criterion); }

// After 41 this gives "UID 42:*". At UINT32_MAX adding one would wrap to 0, which is not a valid
// UID, so the value stays and uids_after filters out what matches.
std::string uids_after_criterion(std::uint32_t after) {
  return fmt::format("UID {}:*", after == UINT32_MAX ? after : after + 1);
}

// With `since` 900 and CONDSTORE this gives "UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 900)".
// Without CONDSTORE the modifier is left out and the full listing is asked for, so the caller gets
// more than the changes.
std::string flags_command(std::optional<std::uint64_t> since, const ServerCaps& caps) {
  const std::string items = caps.gmail ? "(UID FLAGS X-GM-LABELS)" : "(UID FLAGS)";
  return "UID FETCH 1:* " + (since && caps.condstore ? fmt::format("{} (CHANGEDSINCE {})", items, *since) : items);
}

// Keeps a complete FETCH answer (UID, BODY[] and INTERNALDATE) as a message
// of `to`; an incomplete one is dropped.
void keep_message(wire::FetchData& fetch, detail::Ahead& to) {
  wire::BodySection* body = nullptr;
  for (auto& section : fetch.sections) {
    // An empty section name stands for the whole message, as opposed to a part or the header.
    if (section.section.empty() && section.data) body = &section;
  }
  if (body == nullptr || !fetch.internal_date) return;
  FetchedMessage message;
  // The caller has to make sure that the UID is present; route_fetch does so before it comes here.
  message.uid = *fetch.uid;
  message.flags = flag_texts(fetch.flags);
  message.internal_date = fetch.internal_date->utc;
  message.size = fetch.rfc822_size;
  message.raw = std::move(*body->data);
  if (fetch.gmail_labels) message.gmail_labels = decoded_labels(*fetch.gmail_labels);
  message.gmail_msgid = fetch.gmail_msgid;
  // Counts the bytes actually received, not the size the server states; fetch() logs the sum.
  to.bytes += message.raw.size();
  to.messages.push_back(std::move(message));
}

void keep_flags(wire::FetchData& fetch, detail::Ahead& to, const ServerCaps& caps) {
  FlagUpdate update{*fetch.uid, flag_texts(fetch.flags), std::nullopt};
  // On Gmail an answer without labels becomes an empty list, while on other servers the labels
  // stay unset. This keeps "has no labels" apart from "labels do not exist here".
  if (caps.gmail) update.labels = fetch.gmail_labels ? decoded_labels(*fetch.gmail_labels) : std::vector<std::string>{};
  to.updates.push_back(std::move(update));
}

// The oldest unfinished command sent ahead, of `kind` when given.
detail::Ahead* oldest_unfinished(std::deque<detail::Ahead>& ahead, std::optional<Kind> kind = std::nullopt) {
  // send_ahead appends at the back, so walking from the front meets the commands in the order they
  // were sent.
  for (auto& entry : ahead) {
    if (!entry.done && (!kind || entry.kind == *kind)) return &entry;
  }
  return nullptr;
}

// Gives a FETCH answer to the unfinished command it answers: a size request
// or fetch that asked for its UID (a server may run pipelined commands side
// by side and mix their answers, and these ask for UIDs of their own), else
// a flag listing (which asks for every UID), else the oldest unfinished
// command: a size request keeps any answer with a size, the others drop it.
// False when no command is unfinished.
bool route_fetch(std::deque<detail::Ahead>& ahead, wire::FetchData& fetch, const ServerCaps& caps) {
  if (fetch.uid) {
    for (auto& entry : ahead) {
      // Searches and flag listings are sent without UIDs, so their `sorted` is empty and they are
      // passed over here.
      if (entry.done || entry.sorted.empty()) continue;
      // With sizes asked for 5 and 6 and a fetch for 7 and 8, an answer for UID 7 goes to the
      // fetch even though the size request is older. If two commands ask for the same UID, the
      // older unfinished one gets it.
      if (!std::binary_search(entry.sorted.begin(), entry.sorted.end(), *fetch.uid)) continue;
      if (entry.kind == Kind::Fetch) {
        keep_message(fetch, entry);
      } else if (fetch.rfc822_size) {
        entry.sizes.emplace_back(*fetch.uid, *fetch.rfc822_size);
      }
      // The answer counts as routed even if it was incomplete and nothing was kept of it;
      // otherwise it would go on to a command that did not ask for it.
      return true;
    }
    if (detail::Ahead* listing = oldest_unfinished(ahead, Kind::Flags)) {
      keep_flags(fetch, *listing, caps);
      return true;
    }
  }
  // Reached by an answer without a UID, or for a UID that was not asked for while no flag listing
  // is running, such as a flag change the server reports on its own.
  detail::Ahead* oldest = oldest_unfinished(ahead);
  if (oldest == nullptr) return false;
  if (oldest->kind == Kind::Sizes && fetch.uid && fetch.rfc822_size) {
    oldest->sizes.emplace_back(*fetch.uid, *fetch.rfc822_size);
  }
  return true;
}

// A SEARCH answer goes to the oldest unfinished search; false when none is.
bool route_search(std::deque<detail::Ahead>& ahead, const wire::SearchData& data) {
  detail::Ahead* search = oldest_unfinished(ahead, Kind::Search);
  if (search == nullptr) return false;
  // Appended, not assigned, because a server may spread one result over several SEARCH responses.
  // Order and duplicates are dealt with by the reader.
  search->found.insert(search->found.end(), data.numbers.begin(), data.numbers.end());
  return true;
}

// Sends `command` ahead unless the session cannot take it now; a failed send
// leaves nothing queued, and the call that reads the answer then meets the
// same failure.
void send_hint(ImapSource::Impl& s, Kind kind, std::string command, std::span<const std::uint32_t> uids = {}) {
  // Dropping a hint costs only time: the later call finds no matching entry in claim_ahead and
  // sends the command itself.
  if (!s.session || !s.selected || s.ahead.size() >= kMostAhead) return;
  (void)s.run(s.send_ahead(kind, std::move(command), uids));
}

// The answer to `command`, read from the one sent ahead or sent now.
SourceResult<detail::Ahead> answer(ImapSource::Impl& s, Kind kind, std::string command,
                                   std::span<const std::uint32_t> uids = {}) {
  auto claimed = s.run(s.claim_ahead(kind, std::move(command), uids));
  if (!claimed) return std::unexpected(SourceError::from(std::move(claimed.error())));
  return std::move(*claimed);
}

}  // namespace

asio::awaitable<ImapResult<void>> ImapSource::Impl::send_ahead(Kind kind, std::string command,
                                                               std::span<const std::uint32_t> uids) {
  // The entry is queued only once the command has been sent, so `ahead` does not hold a command
  // that failed to go out and whose answer would be waited for in vain.
  auto tag = co_await timed(timeouts.command, connection().send_command(command));
  if (!tag) co_return std::unexpected(std::move(tag.error()));
  detail::Ahead entry;
  entry.kind = kind;
  entry.command = std::move(command);
  // A copy of its own, because the answer may be read long after the caller's span is gone. It is
  // sorted for the binary search in route_fetch.
  entry.sorted.assign(uids.begin(), uids.end());
  std::sort(entry.sorted.begin(), entry.sorted.end());
  entry.tag = std::move(*tag);
  if (kind == Kind::Fetch) entry.messages.reserve(uids.size());
  ahead.push_back(std::move(entry));
  co_return ImapResult<void>{};
}

// Reads responses until the command with `tag` has its tagged answer, and files what arrives for
// other commands in their entries. An error returned here means that reading itself failed; a NO
// or BAD from the server is success at this level and is left in the entry's `done` for
// claim_ahead to look at.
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
    // Also ends when the entry is no longer queued, as there is then nothing to wait for.
    if (wanted == nullptr || wanted->done) co_return detail::ProtocolResult<void>{};
    auto response = co_await c.read_response();
    if (!response) {
      if (response.error().kind != ProtocolError::Kind::Parse || c.broken()) {
        co_return std::unexpected(std::move(response.error()));
      }
      // The framing held: the response belongs to the oldest command still
      // being answered, which fails once its tagged answer comes.
      if (detail::Ahead* oldest = oldest_unfinished(ahead); oldest != nullptr && !oldest->unreadable) {
        oldest->unreadable = response.error();
      }
      continue;
    }
    if (auto* tagged = std::get_if<wire::Tagged>(&*response)) {
      detail::Ahead* answered = entry(tagged->tag);
      if (answered == nullptr || answered->done) continue;  // an answer to nothing outstanding
      auto result = detail::tagged_result(std::move(*tagged));
      // The parse error outweighs even a tagged OK: part of the answer could not be read, and
      // reporting success would pass off an incomplete result as a full one.
      if (answered->unreadable) {
        answered->done = std::unexpected(*answered->unreadable);
      } else if (!result) {
        answered->done = std::unexpected(std::move(result.error()));
      } else {
        answered->done = detail::ProtocolResult<void>{};
      }
      continue;
    }
    // None of the commands sent ahead has further data to send, so a continuation request needs no
    // reply here.
    if (std::holds_alternative<wire::Continuation>(*response)) continue;
    if (auto* fetch = std::get_if<wire::FetchData>(&*response); fetch != nullptr && route_fetch(ahead, *fetch, caps)) {
      continue;
    }
    if (auto* found = std::get_if<wire::SearchData>(&*response); found != nullptr && route_search(ahead, *found)) {
      continue;
    }
    // Responses that belong to no command sent ahead, such as mailbox news or a SEARCH answer with
    // no search running, wait here for drain_unsolicited().
    c.unsolicited().push_back(std::move(*response));
  }
}

// Reads the outstanding answers and throws them away, so that a different command can start with
// nothing pending. A command the server refused does not stop this, since read_ahead_until reports
// only failures of the reading itself.
asio::awaitable<ImapResult<void>> ImapSource::Impl::settle_ahead() {
  ImapResult<void> result;
  for (std::size_t i = 0; i < ahead.size() && session; ++i) {
    // The answer may already have come in while an earlier entry was being waited for.
    if (ahead[i].done) continue;
    // A copy, because read_ahead_until holds the tag by reference while it is suspended and should
    // not depend on the queue's entry.
    const std::string tag = ahead[i].tag;
    result = checked(co_await timed(timeouts.command, read_ahead_until(tag)));
    if (!result) break;
  }
  // Cleared after a failure too: the remaining answers can no longer be matched to a call.
  ahead.clear();
  co_return result;
}

// Hands over the answer to one command. If it was sent ahead, the wait covers only what is still
// missing, and other entries stay queued with what was read for them. With a size request and a
// fetch both sent, claiming the fetch may complete the size request as well, which is then claimed
// without waiting. If no entry matches, the hints were wrong: they are settled first and the
// command is sent now.
asio::awaitable<ImapResult<detail::Ahead>> ImapSource::Impl::claim_ahead(Kind kind, std::string command,
                                                                         std::span<const std::uint32_t> uids) {
  auto same = [&](const detail::Ahead& entry) { return entry.kind == kind && entry.command == command; };
  if (std::none_of(ahead.begin(), ahead.end(), same)) {
    if (auto settled = co_await settle_ahead(); !settled) co_return std::unexpected(std::move(settled.error()));
    // `command` is copied here, not moved, because `same` refers to it and is used again below.
    if (auto sent = co_await send_ahead(kind, command, uids); !sent) co_return std::unexpected(std::move(sent.error()));
  }
  // The tag, not an iterator, is carried across the wait, and the entry is looked up again
  // afterwards.
  const std::string tag = std::find_if(ahead.begin(), ahead.end(), same)->tag;
  auto read = checked(co_await timed(timeouts.command, read_ahead_until(tag)));
  if (!read) {
    ahead.clear();  // the connection is gone, and every answer with it
    co_return std::unexpected(std::move(read.error()));
  }
  auto found = std::find_if(ahead.begin(), ahead.end(), [&](const detail::Ahead& entry) { return entry.tag == tag; });
  detail::Ahead claimed = std::move(*found);
  ahead.erase(found);
  // `done` has two layers: that it is set means the tagged answer came, and its value says whether
  // the command succeeded. A refusal fails this claim alone, and the other commands stay queued.
  if (!*claimed.done) co_return std::unexpected(from_protocol_error(std::move(claimed.done->error())));
  drain_unsolicited();
  co_return claimed;
}

// Example: with `after` 41 and 30 as the highest UID, the server may answer "42:*" with 30. The
// filter at the end removes it and the result is empty, meaning that nothing is new.
SourceResult<std::vector<std::uint32_t>> ImapSource::uids_after(std::uint32_t after) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto searched = answer(s, Kind::Search, search_command(uids_after_criterion(after)));
  if (!searched) return std::unexpected(std::move(searched.error()));
  std::vector<std::uint32_t> uids = std::move(searched->found);
  sort_unique(uids);
  // "n:*" always matches the last message, even below n.
  std::erase_if(uids, [after](std::uint32_t uid) { return uid <= after; });
  return uids;
}

SourceResult<std::vector<std::uint32_t>> ImapSource::all_uids() {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto searched = answer(s, Kind::Search, search_command("ALL"));
  if (!searched) return std::unexpected(std::move(searched.error()));
  sort_unique(searched->found);
  // Moved explicitly, since a member of a local is not moved on return by itself.
  return std::move(searched->found);
}

// The pairs come in the order the answers arrived, not in the order of `uids`, and a UID the
// server gave no size for is missing. Callers have to match by UID.
SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ImapSource::sizes(
    std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  // A UID set cannot be empty in IMAP, so there is no command to send. This comes before the
  // session check, so an empty request succeeds on a lost session as well.
  if (uids.empty()) return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto answered = answer(s, Kind::Sizes, sizes_command(uids), uids);
  if (!answered) return std::unexpected(std::move(answered.error()));
  return std::move(answered->sizes);
}

// Can return fewer messages than were asked for, without an error: those the server did not send,
// and those keep_message dropped. The order is that of arrival.
SourceResult<std::vector<FetchedMessage>> ImapSource::fetch(std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<FetchedMessage>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto answered = answer(s, Kind::Fetch, fetch_command(uids, s.caps), uids);
  if (!answered) return std::unexpected(std::move(answered.error()));
  detail::log(LogLevel::Debug, "fetched messages",
              {{"requested", uids.size()}, {"received", answered->messages.size()}, {"bytes", answered->bytes}});
  return std::move(answered->messages);
}

SourceResult<std::vector<FlagUpdate>> ImapSource::flags(std::optional<std::uint64_t> since) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  // In an empty mailbox "1:*" names no message, so the answer is known without asking.
  if (s.selected_messages == 0) return std::vector<FlagUpdate>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto answered = answer(s, Kind::Flags, flags_command(since, s.caps));
  if (!answered) return std::unexpected(std::move(answered.error()));
  detail::log(LogLevel::Debug, "fetched flags", {{"count", answered->updates.size()}});
  return std::move(answered->updates);
}

// Useful only if sizes() is called later with UIDs that give the same command text; otherwise
// claim_ahead reads and discards this answer before sending its own command.
void ImapSource::sizes_ahead(std::span<const std::uint32_t> uids) {
  if (!uids.empty()) send_hint(*impl_, Kind::Sizes, sizes_command(uids), uids);
}

void ImapSource::fetch_ahead(std::span<const std::uint32_t> uids) {
  if (!uids.empty()) send_hint(*impl_, Kind::Fetch, fetch_command(uids, impl_->caps), uids);
}

void ImapSource::all_uids_ahead() { send_hint(*impl_, Kind::Search, search_command("ALL")); }

void ImapSource::flags_ahead(std::optional<std::uint64_t> since) {
  // Mirrors the early return in flags(): for an empty folder that call sends nothing, and the hint
  // would stay unclaimed. `since` has to match as well, because it is part of the command text.
  if (impl_->selected_messages > 0) send_hint(*impl_, Kind::Flags, flags_command(since, impl_->caps));
}

// Needs no selected folder, as it examines `folder` itself when necessary. Flag changes come back
// as FETCH answers, removed messages as VANISHED responses, and both are gathered into one result.
SourceResult<ChangesSince> ImapSource::changes_since(const RemoteFolder& folder, std::uint32_t expected_uidvalidity,
                                                     std::uint64_t modseq) {
  Impl& s = *impl_;
  if (!s.caps.qresync) return std::unexpected(SourceError::from(ImapError::unsupported("QRESYNC")));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  // The captures live in the lambda object, not in the coroutine's frame. `task` must therefore
  // outlive the coroutine, which holds because the blocking call at the end waits for it.
  auto task = [&s, &folder, expected_uidvalidity, modseq]() -> asio::awaitable<ImapResult<ChangesSince>> {
    // The caller has usually just examined the folder; a second EXAMINE
    // would only cost the server another look at the mailbox.
    ImapResult<FolderStatus> status;
    // An equal command count shows that nothing was sent since that EXAMINE, so the folder is
    // still the selected one. Any command in between leads to a fresh EXAMINE.
    if (s.examined && s.examined->raw == folder.raw && s.examined->commands_sent == s.connection().commands_sent()) {
      status = s.examined->status;
    } else {
      status = co_await s.examine_folder(folder);
    }
    if (!status) co_return std::unexpected(status.error());
    // Under a new UIDVALIDITY the old UIDs may name other messages, so changes must not be applied
    // to what the caller has stored.
    if (status->uidvalidity != expected_uidvalidity) {
      co_return std::unexpected(ImapError::uid_validity_changed(expected_uidvalidity, status->uidvalidity));
    }
    // What is queued already is dealt with before the command goes out, because the loop further
    // down takes the queued VANISHED responses as part of this answer.
    s.drain_unsolicited();
    ChangesSince changes;
    // Taken from the status before the fetch. A change that arrives meanwhile has a higher
    // mod-sequence, so asking again from this value reports it again instead of missing it.
    changes.highest_modseq = status->highest_modseq;
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command,
        s.connection().run(fmt::format("UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE {} VANISHED)", modseq),
                           [&](wire::Response& r) {
                             auto* fetch = std::get_if<wire::FetchData>(&r);
                             // Declining the other responses leaves them to the unsolicited queue,
                             // where the VANISHED ones are picked up below.
                             if (fetch == nullptr) return false;
                             // An answer without a UID cannot be tied to a message and is passed
                             // over.
                             if (fetch->uid) changes.flag_changes.emplace_back(*fetch->uid, flag_texts(fetch->flags));
                             return true;
                           })));
    if (!answered) co_return std::unexpected(answered.error());
    std::vector<UidRange> vanished;
    auto& queue = s.connection().unsolicited();
    // Empties the whole queue; what is not a VANISHED response is dropped. The server may send
    // several of these, so their ranges are collected before UidRanges is built from them.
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
