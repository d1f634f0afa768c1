// Destination presence: the maps of what a folder holds, and the EXAMINE /
// SEARCH / FETCH sequence that fills and renews them.
#include "jobs/restore/presence.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/error/log.h"
#include "core/meta/metadata.h"

namespace tolm::restore {
namespace {

// Builds and renews the record of what one folder holds. A scan selects the folder, lists its UIDs
// and hands them to read_into, which fetches them in chunks and files each message through add;
// find then answers from the two maps without asking the server. EXAMINE has to come first,
// because the UID listing and the fetches act on the selected folder. highest_uid ties the calls
// together: read_into raises it, and a refresh under the same UIDVALIDITY asks only for what lies
// above it.
constexpr std::string_view kTarget = "tolm_core::restore";

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

std::size_t Presence::SizeAndDateHash::operator()(const SizeAndDate& key) const noexcept {
  // An absent size or date hashes to a fixed constant of its own rather than as 0. Equality still
  // compares the optionals, so a collision costs time but never merges two keys.
  const std::size_t size = key.size ? std::hash<std::uint64_t>{}(*key.size) : 0x9e3779b97f4a7c15ULL;
  const std::size_t date = key.date ? std::hash<std::int64_t>{}(*key.date) : 0xc2b2ae3d27d4eb4fULL;
  // A plain XOR would give 0 whenever both hashes are equal; the added constant and the shifts of
  // size break that symmetry.
  return size ^ (date + 0x9e3779b97f4a7c15ULL + (size << 6) + (size >> 2));
}

void Presence::add(const std::optional<std::string>& message_id, std::optional<std::uint64_t> size,
                   std::optional<std::int64_t> date, std::optional<std::uint32_t> uid) {
  if (message_id) {
    by_message_id[*message_id].push_back(Entry{size, date, uid});
    return;
  }
  auto [it, inserted] = by_size_and_date.try_emplace(SizeAndDate{size, date}, uid);
  // A copy first added without a UID takes the UID of a later one with the same key: (500, 60)
  // added with none and then read with UID 42 ends up as 42.
  if (!inserted && !it->second) it->second = uid;
}

std::optional<std::optional<std::uint32_t>> Presence::find(const std::optional<std::string>& message_id, std::uint64_t size,
                                              std::int64_t date) const {
  if (message_id) {
    const auto list = by_message_id.find(*message_id);
    if (list == by_message_id.end()) return std::nullopt;
    // The first match in order of adding wins. An absent size or date compares unequal to any
    // number, so an unknown value is no match. With entries (100, 50) and (200, 60), a copy of
    // (200, 50) matches the first one by its date.
    for (const Entry& entry : list->second) {
      // Servers differ in what they report for a stored copy (some rewrite
      // line ends, some round the date), so one of the two is enough.
      if (entry.size == size || entry.date == date) return entry.uid;
    }
    return std::nullopt;
  }
  // This key has both values set, so a copy filed without a size or without a date is not found
  // here.
  const auto it = by_size_and_date.find(SizeAndDate{size, date});
  if (it == by_size_and_date.end()) return std::nullopt;
  return it->second;
}

imap::SourceResult<std::pair<std::uint32_t, Presence>> scan_destination(SessionRef session, const imap::RemoteFolder& folder) {
  const auto started = std::chrono::steady_clock::now();
  auto status = session.source->examine(folder);
  if (!status) return std::unexpected(std::move(status.error()));
  std::pair<std::uint32_t, Presence> scanned{status->uidvalidity, Presence{}};
  // Kept even when the folder is empty, so that a later refresh can compare it and read only new
  // UIDs.
  scanned.second.uidvalidity = status->uidvalidity;
  if (status->messages > 0) {
    auto uids = session.source->all_uids();
    if (!uids) return std::unexpected(std::move(uids.error()));
    auto read = read_into(*session.target, *uids, scanned.second);
    if (!read) return std::unexpected(std::move(read.error()));
  }
  log::event(log::Level::Debug, kTarget, "destination scanned",
             {{"messages", status->messages}, {"ms", elapsed_ms(started)}});
  return scanned;
}

imap::SourceResult<std::uint32_t> read_into(imap::RestoreTarget& session, std::span<const std::uint32_t> uids,
                                            Presence& presence) {
  for (std::size_t start = 0; start < uids.size(); start += kPresenceChunk) {
    // 2500 UIDs make chunks of 1000, 1000 and 500; the min keeps the last subspan inside the list.
    const auto chunk = uids.subspan(start, std::min(kPresenceChunk, uids.size() - start));
    auto messages = session.existing_messages(chunk);
    if (!messages) return std::unexpected(std::move(messages.error()));
    for (const imap::ExistingMessage& message : *messages) {
      presence.highest_uid = std::max(presence.highest_uid, message.uid);
      std::optional<std::uint64_t> size;
      if (message.size) size = *message.size;
      std::optional<std::int64_t> date;
      if (message.internal_date) date = whole_seconds(message.internal_date->first);
      presence.add(meta::message_id(message.header), size, date, message.uid);
    }
  }
  // A UID the server returned nothing for is counted as seen, so the next refresh does not ask for
  // it again. After an error this line is not reached, and highest_uid then reflects only messages
  // that came back.
  if (!uids.empty()) presence.highest_uid = std::max(presence.highest_uid, *std::max_element(uids.begin(), uids.end()));
  return presence.highest_uid;
}

imap::SourceResult<void> refresh_destination(SessionRef session, const imap::RemoteFolder& folder,
                                             Presence& presence) {
  auto status = session.source->examine(folder);
  if (!status) return std::unexpected(std::move(status.error()));
  // A presence without a UIDVALIDITY has nothing to compare and takes the full scan below as well.
  if (presence.uidvalidity && *presence.uidvalidity == status->uidvalidity) {
    if (status->messages == 0) return {};
    auto uids = session.source->uids_after(presence.highest_uid);
    if (!uids) return std::unexpected(std::move(uids.error()));
    auto read = read_into(*session.target, *uids, presence);
    if (!read) return std::unexpected(std::move(read.error()));
    log::event(log::Level::Debug, kTarget, "destination looked at again", {{"new", uids->size()}});
    return {};
  }
  // A new UIDVALIDITY makes every UID known so far meaningless.
  auto scanned = scan_destination(session, folder);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  // Replaced only once the scan has succeeded; a failed one leaves the old presence as it was.
  presence = std::move(scanned->second);
  return {};
}

}  // namespace tolm::restore
