// What an mbox entry says about itself: its header fields, whether it is a
// message at all, whether it was cut short, its Date and the status flags
// desktop mail clients write.
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::mbox::message {

struct Field {
  std::string name;   // as written (printable ASCII)
  std::string value;  // unfolded, trimmed bytes
  std::uint64_t start = 0;  // offset of the field's first line
  std::uint64_t end = 0;    // offset just after the field's last line
};

struct Header {
  std::vector<Field> fields;
  std::optional<std::uint64_t> header_end;  // where the blank line that ends the block begins
};

// Only this many leading bytes of an entry are examined.
inline constexpr std::size_t kHeaderScanLimit = 262144;

Header header_fields(std::string_view entry);

// The first field named `name`, ignoring ASCII case.
const Field* field(const std::vector<Field>& fields, std::string_view name);

// The entry begins with a header line.
bool looks_like_message(std::string_view entry);

// False when the entry was evidently cut short (asked of a file's last entry).
bool looks_complete(std::string_view entry, const std::vector<Field>& fields,
                    std::optional<std::uint64_t> header_end);

struct ZonedTime {
  std::chrono::sys_seconds utc;
  std::int32_t offset_seconds = 0;  // the zone the date was written in
  friend bool operator==(const ZonedTime&, const ZonedTime&) = default;
};

// The first Date field as an RFC 2822 date-time.
std::optional<ZonedTime> date_header(const std::vector<Field>& fields);

// An RFC 2822 date-time ("Tue, 1 Aug 2023 10:00:00 +0200"), obsolete forms included.
std::optional<ZonedTime> parse_rfc2822_date(std::string_view text);

// IMAP flags from Status, X-Status and X-Mozilla-Status, in the order
// \Seen, \Answered, \Flagged, \Draft.
std::vector<std::string> client_flags(const std::vector<Field>& fields);

}  // namespace tolm::mbox::message
