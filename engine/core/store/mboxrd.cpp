// Record framing and mboxrd quoting (see mboxrd.h).
#include "core/store/mboxrd.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/store/utf8.h"
#include "core/text/digits.h"

namespace tolm::store::mboxrd {

namespace {

// Written in full, but decoding asks only for the shorter "From " start, so the sender word is not
// checked on the way back.
constexpr std::string_view kSeparator = "From MAILER-DAEMON ";
constexpr std::string_view kFromLine = "From ";

// Indexed by weekday::c_encoding(), so Sunday has to stay at 0. The long names below must keep the
// same order, because name_index returns one position for both tables.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                          "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};

// CRLF unless the message's first line ends with a bare LF.
std::string_view line_end_for(std::string_view message) {
  std::size_t lf = message.find('\n');
  if (lf == std::string_view::npos || (lf > 0 && message[lf - 1] == '\r')) return "\r\n";
  return "\n";
}

// Flags are joined with single spaces on their header line, so a flag that is empty or holds a
// space, control or non-ASCII byte could not be split out again.
bool is_atom(std::string_view flag) {
  if (flag.empty()) return false;
  for (char c : flag) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

// Whether the line starting at `pos` is ">*From " within `text`.
bool needs_quote(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == '>') ++pos;
  // The length test comes first, so a position at or near the end of the text simply gives false.
  return text.size() - pos >= kFromLine.size() && text.compare(pos, kFromLine.size(), kFromLine) == 0;
}

// Folds only A-Z, whatever the locale; all other bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    char y = b[i];
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Accepts the short or the full name and nothing between: "Sep" and "september" both give 8,
// "Sept" gives nothing. The result counts from 0, so a month needs 1 added.
template <std::size_t N>
std::optional<unsigned> name_index(std::string_view word, const std::array<std::string_view, N>& short_names,
                                   const std::array<std::string_view, N>& long_names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (equals_ignoring_case(word, short_names[i]) || equals_ignoring_case(word, long_names[i])) {
      return static_cast<unsigned>(i);
    }
  }
  return std::nullopt;
}

// A sign is accepted only when more than two digits are allowed, which here means the year, and it
// does not count as a digit. Clock fields and the day of the month therefore can't come out
// negative, and a lone "+" fails the minimum length.
std::optional<long long> number(std::string_view word, std::size_t min_digits, std::size_t max_digits) {
  bool negative = false;
  if (max_digits > 2 && !word.empty() && (word.front() == '-' || word.front() == '+')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.size() < min_digits || word.size() > max_digits) return std::nullopt;
  long long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

// The line ends with a bare LF even when the header block after it uses CRLF. The epoch gives
// "From MAILER-DAEMON Thu Jan  1 00:00:00 1970".
std::string separator_line(std::chrono::sys_seconds internal_date) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so a time before 1970 still has a positive time of day:
  // one second before the epoch is Dec 31 1969, 23:59:59.
  auto day = floor<days>(internal_date);
  year_month_day date{day};
  hh_mm_ss time{internal_date - day};
  weekday wd{day};
  const int year = static_cast<int>(date.year());
  // Such years don't fit the four-character field patched below, so they take the slower route
  // that can widen the line.
  if (year < 0 || year > 9999) {
    return fmt::format("{}{} {} {:>2} {:02}:{:02}:{:02} {:04}\n", kSeparator, kWeekdays[wd.c_encoding()],
                       kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(), year);
  }
  // One per stored message: written in place rather than formatted.
  std::string line(kSeparator);
  line += kWeekdays[wd.c_encoding()];
  line += ' ';
  line += kMonths[static_cast<unsigned>(date.month()) - 1];
  line += " dd hh:mm:ss yyyy\n";
  // Points at the first "d" of the 17 characters "dd hh:mm:ss yyyy\n"; the offsets below (3, 6, 9,
  // 12) count from there and must change with the template.
  char* at = line.data() + line.size() - 17;
  const auto mday = static_cast<unsigned>(date.day());
  text::put_digits(at, mday, 2);
  // A one-digit day is padded with a space, as the formatted branch does with its width of 2.
  if (mday < 10) at[0] = ' ';
  text::put_digits(at + 3, time.hours().count(), 2);
  text::put_digits(at + 6, time.minutes().count(), 2);
  text::put_digits(at + 9, time.seconds().count(), 2);
  text::put_digits(at + 12, year, 4);
  return line;
}

// Takes the date part alone, as weekday, month, day, clock and year, separated by any run of white
// space. A sixth word, a malformed code point or a field out of range gives nothing.
std::optional<std::chrono::sys_seconds> parse_separator_date(std::string_view text) {
  using namespace std::chrono;
  std::array<std::string_view, 5> words;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t here = pos;
    auto c = detail::next_code_point(text, pos);
    if (!c) return std::nullopt;
    if (detail::is_white_space(*c)) continue;
    std::size_t start = here;
    std::size_t end = pos;
    while (pos < text.size()) {
      // Looks ahead with a copy, so the white space that ends a word stays unread and the outer
      // loop skips it.
      std::size_t next = pos;
      auto d = detail::next_code_point(text, next);
      if (!d) return std::nullopt;
      if (detail::is_white_space(*d)) break;
      pos = next;
      end = pos;
    }
    if (count == words.size()) return std::nullopt;
    words[count++] = text.substr(start, end - start);
  }
  if (count != 5) return std::nullopt;
  auto wd = name_index(words[0], kWeekdays, kLongWeekdays);
  auto mon = name_index(words[1], kMonths, kLongMonths);
  auto mday = number(words[2], 1, 2);
  auto yr = number(words[4], 1, 6);
  std::string_view clock = words[3];
  std::size_t c1 = clock.find(':');
  std::size_t c2 = c1 == std::string_view::npos ? c1 : clock.find(':', c1 + 1);
  // A clock without two colons stops here; a third colon ends up in the seconds and fails as a
  // non-digit.
  if (!wd || !mon || !mday || !yr || c2 == std::string_view::npos) return std::nullopt;
  auto hour = number(clock.substr(0, c1), 1, 2);
  auto minute = number(clock.substr(c1 + 1, c2 - c1 - 1), 1, 2);
  auto second = number(clock.substr(c2 + 1), 1, 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  year_month_day date{year{static_cast<int>(*yr)}, month{*mon + 1}, std::chrono::day{static_cast<unsigned>(*mday)}};
  if (!date.ok()) return std::nullopt;
  sys_days day{date};
  // The weekday is redundant and serves as a check: "Fri Jan 1 00:00:00 1970" is refused because
  // that day was a Thursday.
  if (weekday{day}.c_encoding() != *wd) return std::nullopt;
  return sys_seconds{day} + hours{*hour} + minutes{*minute} + seconds{*second};
}

// Builds everything that precedes the body. The digest and size are copied from the header, not
// computed from the message, so the caller must pass values that belong to it.
Prefix prefix(std::chrono::sys_seconds internal_date, const RecordHeader& header, std::string_view message) {
  Prefix result;
  std::string& out = result.bytes;
  out.reserve(256);
  std::string_view eol = line_end_for(message);

  out += separator_line(internal_date);

  out += headers::kSha256Prefix;
  out += sha256_hex(header.sha256);
  out += eol;

  std::vector<std::string> flags;
  flags.reserve(header.flags.size());
  for (const std::string& flag : header.flags) {
    if (is_atom(flag)) {
      flags.push_back(flag);
    } else {
      // An unusable flag doesn't fail the record; it is left out and counted for the caller.
      ++result.dropped_flags;
    }
  }
  headers::folded_line(out, "X-Tolm-Flags:", flags, " ", eol);

  // Unknown labels produce no line, while a known but empty list produces "[]", so the two stay
  // distinct.
  if (header.labels) {
    std::vector<std::string> items;
    const auto& labels = *header.labels;
    if (labels.empty()) items.emplace_back("[]");
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Brackets and commas are attached to the items, so the pieces joined with nothing between
      // them form one JSON array: labels a and b become `["a",` and `"b"]`.
      std::string item(i == 0 ? "[" : "");
      item += headers::json_string(labels[i]);
      item += (i + 1 == labels.size()) ? "]" : ",";
      items.push_back(std::move(item));
    }
    headers::folded_line(out, "X-Tolm-Labels:", items, "", eol);
  }

  headers::folder_line(out, header.folder, eol);

  if (header.uid) {
    out += "X-Tolm-Uid: ";
    out += std::to_string(*header.uid);
    out += eol;
  }
  if (header.uidvalidity) {
    out += "X-Tolm-Uidvalidity: ";
    out += std::to_string(*header.uidvalidity);
    out += eol;
  }
  // Counts the message before quoting and without the terminator; decoding relies on it to find
  // where the message ends.
  out += headers::kSizePrefix;
  out += std::to_string(header.size);
  out += eol;
  return result;
}

// Passes unquoted stretches through whole and breaks them only to insert a ">". The 9 bytes
// "a\nFrom b\n" go out as "a\n", ">", "From b\n" and "\n", and 11 is returned. After an error,
// whatever the sink already took stays there.
std::expected<std::uint64_t, std::error_code> write_body(ByteSink& out, std::string_view message) {
  std::uint64_t written = 0;
  std::size_t stretch_start = 0;
  auto flush_stretch = [&](std::size_t end) -> std::error_code {
    if (end == stretch_start) return {};
    if (auto ec = out.write(message.substr(stretch_start, end - stretch_start))) return ec;
    written += end - stretch_start;
    return {};
  };
  // Lines that already start with ">From " get one more ">", which is what lets decoding strip
  // exactly one from each.
  auto quote_at = [&](std::size_t line_start) -> std::error_code {
    if (!needs_quote(message, line_start)) return {};
    if (auto ec = flush_stretch(line_start)) return ec;
    stretch_start = line_start;
    if (auto ec = out.write(">")) return ec;
    ++written;
    return {};
  };

  if (auto ec = quote_at(0)) return std::unexpected(ec);
  // Stops at an LF that is the last byte, since no line starts after it.
  for (std::size_t lf = message.find('\n'); lf != std::string_view::npos && lf + 1 < message.size();
       lf = message.find('\n', lf + 1)) {
    if (auto ec = quote_at(lf + 1)) return std::unexpected(ec);
  }
  if (auto ec = flush_stretch(message.size())) return std::unexpected(ec);

  // Leaves a blank line before the next record. A message without a final LF needs two: one to end
  // its last line, one for the blank line. decode_in_place repeats this rule and must change with
  // it.
  std::string_view terminator = (!message.empty() && message.back() == '\n') ? "\n" : "\n\n";
  if (auto ec = out.write(terminator)) return std::unexpected(ec);
  written += terminator.size();
  return written;
}

std::string record(std::chrono::sys_seconds internal_date, const RecordHeader& header, std::string_view message) {
  StringSink sink;
  sink.text = prefix(internal_date, header, message).bytes;
  // The spare room covers the terminator and some added ">" bytes; more quoting only makes the
  // string grow.
  sink.text.reserve(sink.text.size() + message.size() + 64);
  (void)write_body(sink, message);  // a string sink cannot fail
  return std::move(sink.text);
}

std::string_view reason(DecodeFailure failure) noexcept {
  switch (failure) {
    case DecodeFailure::NoFromSeparator: return "no From separator";
    case DecodeFailure::BadHeaderBlock: return "bad X-Tolm header block";
    case DecodeFailure::SizeMismatch: return "size does not match record";
  }
  return "size does not match record";
}

// Expects exactly one record and turns the string into its message. The digest is returned as
// declared, without hashing the message. A failure after the block has been parsed leaves the
// string partly rewritten.
std::expected<Decoded, DecodeFailure> decode_in_place(std::string& record) {
  std::size_t first_lf = record.find('\n');
  if (record.size() < kFromLine.size() || !record.starts_with(kFromLine) || first_lf == std::string::npos) {
    return std::unexpected(DecodeFailure::NoFromSeparator);
  }
  auto block = headers::parse(std::string_view(record).substr(first_lf + 1));
  if (!block) return std::unexpected(DecodeFailure::BadHeaderBlock);

  // Move the message down over the separator and block, dropping one ">"
  // from every quoted line on the way.
  std::size_t read = first_lf + 1 + block->block_length;
  // Never passes the read position, so moving bytes down can't overwrite a line not yet read. The
  // two ranges may overlap, hence memmove.
  std::size_t write = 0;
  char* data = record.data();
  const std::size_t end = record.size();
  while (read < end) {
    std::size_t lf = record.find('\n', read);
    std::size_t line_end = lf == std::string::npos ? end : lf + 1;
    if (data[read] == '>' && needs_quote(std::string_view(data, line_end), read)) ++read;
    std::size_t length = line_end - read;
    if (write != read) std::memmove(data + write, data + read, length);
    write += length;
    read = line_end;
  }
  record.resize(write);

  // Checked after unquoting, because the declared size excludes the added ">" bytes, and before
  // the size is used as an index.
  if (record.size() < block->size) return std::unexpected(DecodeFailure::SizeMismatch);
  auto size = static_cast<std::size_t>(block->size);
  std::string_view expected_end = (size != 0 && record[size - 1] == '\n') ? "\n" : "\n\n";
  // "hi" and "hi\n" are both stored as "hi\n\n"; only the declared size, 2 or 3, tells them apart.
  // Requiring the exact remainder also refuses extra bytes after the record.
  if (std::string_view(record).substr(size) != expected_end) return std::unexpected(DecodeFailure::SizeMismatch);
  record.resize(size);
  return Decoded{block->sha256, block->size};
}

}  // namespace tolm::store::mboxrd
