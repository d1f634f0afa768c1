// What one destination folder of a restore already holds, so that nothing is
// appended twice and a refused APPEND that the server stored all the same is
// not counted as failed. Messages are recognised by Message-ID, size and
// INTERNALDATE only; the content of destination messages is never fetched.
//
// Threads: a Presence is a plain value used by the restore task alone. The
// scan functions block on the session they are given (one command at a
// time) and must not share it with another thread meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs/restore/session_ref.h"
#include "sources/imap/source.h"

namespace tolm::restore {

// At most this many UIDs per FETCH of the Message-ID probe.
inline constexpr std::size_t kPresenceChunk = 1000;

class Presence {
 public:
  // One copy seen under a Message-ID.
  struct Entry {
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> date;  // seconds since 1970-01-01 UTC
    std::optional<std::uint32_t> uid;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  // The key of copies without a Message-ID.
  struct SizeAndDate {
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> date;
    friend bool operator==(const SizeAndDate&, const SizeAndDate&) = default;
  };
  struct SizeAndDateHash {
    std::size_t operator()(const SizeAndDate& key) const noexcept;
  };
  // The folder's UIDVALIDITY at the scan; none in a presence made empty
  // without one.
  std::optional<std::uint32_t> uidvalidity;
  std::unordered_map<std::string, std::vector<Entry>> by_message_id;
  std::unordered_map<SizeAndDate, std::optional<std::uint32_t>, SizeAndDateHash> by_size_and_date;
  std::uint32_t highest_uid = 0;

  // A copy with a Message-ID goes only under it (every copy is kept); one
  // without goes only under (size, date), where the first UID known stays.
  void add(const std::optional<std::string>& message_id, std::optional<std::uint64_t> size,
           std::optional<std::int64_t> date, std::optional<std::uint32_t> uid);
  // With a Message-ID: the first entry under it whose size or date equals
  // the copy's. Without: an entry of exactly (size, date). The result carries
  // that entry's UID, which may be absent (the inner optional).
  std::optional<std::optional<std::uint32_t>> find(const std::optional<std::string>& message_id, std::uint64_t size,
                            std::int64_t date) const;
  bool contains(const std::optional<std::string>& message_id, std::uint64_t size, std::int64_t date) const {
    return find(message_id, size, date).has_value();
  }
};

// EXAMINE the folder on `session` and read what every message holds (UID
// SEARCH ALL, then the probe); an empty folder costs the EXAMINE alone.
// Debug "destination scanned" (messages, ms). Errors come back unchanged.
// Returns the folder's UIDVALIDITY and the new presence.
imap::SourceResult<std::pair<std::uint32_t, Presence>> scan_destination(SessionRef session, const imap::RemoteFolder& folder);

// Adds what the UIDs of the selected folder hold to the presence, in chunks
// of at most kPresenceChunk; returns the new highest UID, which reaches the
// highest UID asked for even when the server did not return that message.
// On an error what was added before it stays.
imap::SourceResult<std::uint32_t> read_into(imap::RestoreTarget& session, std::span<const std::uint32_t> uids,
                                            Presence& presence);

// Brings the presence up to date after the folder changed: only the UIDs
// above its highest UID while the UIDVALIDITY is the same (debug
// "destination looked at again", new), a new scan otherwise.
imap::SourceResult<void> refresh_destination(SessionRef session, const imap::RemoteFolder& folder,
                                             Presence& presence);

// An INTERNALDATE in whole seconds since 1970-01-01 UTC (fractions dropped).
template <class Duration>
std::int64_t whole_seconds(std::chrono::sys_time<Duration> time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

}  // namespace tolm::restore
