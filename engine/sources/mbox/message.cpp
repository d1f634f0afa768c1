// Header scanning for import entries. Everything here is lenient: malformed
// input yields fewer fields, no date or no flags, never a failure.
#include "sources/mbox/message.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "sources/mbox/text_util.h"

namespace tolm::mbox::message {

namespace {

using text::ascii_lower;
using text::is_ascii_space;
using text::trim_ascii_space;

// Reads the header block at the top of an entry into a list of fields, then answers questions from
// that list. header_fields() does the scanning; date_header(), client_flags() and looks_complete()
// work on its result and find fields through field(), where the first match wins. Field offsets
// count from the start of the entry, while names and values are copies, with folded lines already
// joined. A missing header_end is a result in its own right, and looks_complete() depends on it.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass one to four characters already checked to be digits, so the conversion cannot
// overflow.
int to_int(std::string_view s) {
  int value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

// Goes line by line until a blank line or the first line that is no header. In the latter case the
// fields read so far are kept and header_end stays unset, as it does when the input or the scan
// limit ends first.
Header header_fields(std::string_view entry) {
  Header header;
  std::string_view scan = entry.substr(0, std::min(entry.size(), kHeaderScanLimit));
  std::size_t pos = 0;
  while (pos < scan.size()) {
    std::size_t lf = scan.find('\n', pos);
    bool complete_line = lf != std::string_view::npos;
    std::size_t next = complete_line ? lf + 1 : scan.size();
    // A last line without a line feed, including one cut by the scan limit, is taken up to the end
    // of the scanned bytes.
    std::string_view line = scan.substr(pos, (complete_line ? lf : scan.size()) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The carriage return is already gone, so "\r\n" counts as blank too. header_end is the offset
    // of that blank line, not of the body after it.
    if (line.empty()) {
      header.header_end = pos;
      return header;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A continuation line with no field before it means the entry doesn't begin with a header.
      if (header.fields.empty()) break;
      Field& last = header.fields.back();
      // The line break and the indentation after it shrink to one space: "a\r\n\t b" becomes "a
      // b". A line of blanks alone also lands here and does not end the block.
      last.value += ' ';
      last.value += trim_ascii_space(line);
      last.end = next;
    } else {
      if (line.front() == ':') break;
      std::size_t colon = line.find(':', 1);
      if (colon == std::string_view::npos) break;
      std::string_view name = line.substr(0, colon);
      while (!name.empty() && is_ascii_space(name.back())) name.remove_suffix(1);
      // Spaces inside the name are refused. This keeps a separator such as "From a Thu Jan 1
      // 00:00:00 2024" from being read as a field named by the text before its first colon.
      if (name.empty() ||
          !std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) {
        break;
      }
      header.fields.push_back(Field{std::string(name), std::string(trim_ascii_space(line.substr(colon + 1))), pos, next});
    }
    pos = next;
  }
  return header;
}

// The result points into `fields` and is valid only as long as that vector is not changed or
// destroyed. It is null when no field matches.
const Field* field(const std::vector<Field>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (text::iequals_ascii(f.name, name)) return &f;
  }
  return nullptr;
}

// An entry that starts with a blank line, or with a line that is no header, leaves the list empty
// and is refused.
bool looks_like_message(std::string_view entry) {
  Header header = header_fields(entry);
  return !header.fields.empty() && header.fields.front().start == 0;
}

// `fields` and `header_end` must come from header_fields() on this same entry. Once the header has
// ended, only a multipart message whose closing boundary is missing is called incomplete; a case
// that cannot be decided counts as complete.
bool looks_complete(std::string_view entry, const std::vector<Field>& fields,
                    std::optional<std::uint64_t> header_end) {
  // Without a blank line, the entry may still be a message of headers only, provided it lies
  // wholly within the scan limit and its last line is finished.
  if (!header_end) return !entry.empty() && entry.size() <= kHeaderScanLimit && entry.back() == '\n';
  const Field* content_type = field(fields, "Content-Type");
  if (content_type == nullptr) return true;
  std::string lowered = lower_ascii(content_type->value);
  std::string_view lowered_view = trim_ascii_space(lowered);
  if (!lowered_view.starts_with("multipart/")) return true;
  std::size_t at = lowered.find("boundary=");
  if (at == std::string::npos) return true;
  // The position is found in the lowered copy, but the boundary is cut from the original value
  // because boundaries are case-sensitive.
  std::string_view written(content_type->value);
  std::size_t from = at + 9;  // same offsets: lower-casing ASCII keeps lengths
  std::string_view boundary;
  if (from < written.size() && written[from] == '"') {
    std::size_t close = written.find('"', from + 1);
    if (close == std::string_view::npos) return true;
    boundary = written.substr(from + 1, close - from - 1);
  } else {
    std::size_t stop = from;
    while (stop < written.size() && !is_ascii_space(written[stop]) && written[stop] != ';') ++stop;
    boundary = written.substr(from, stop - from);
  }
  if (boundary.empty()) return true;
  // For boundary="x1" this looks for "--x1--" in the whole entry, beyond the header scan limit as
  // well.
  std::string closing = "--" + std::string(boundary) + "--";
  return entry.find(closing) != std::string_view::npos;
}

std::optional<ZonedTime> parse_rfc2822_date(std::string_view input) {
  // Split into words at white space and commas, keeping the words.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && (is_ascii_space(input[i]) || input[i] == ',')) ++i;
    std::size_t start = i;
    while (i < input.size() && !is_ascii_space(input[i]) && input[i] != ',') ++i;
    if (i > start) words.push_back(input.substr(start, i - start));
  }
  static constexpr std::array<std::string_view, 7> days = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t w = 0;
  // Only the first three letters are compared, so "Tuesday" is accepted as well. `w` is then the
  // index of the day word, with or without a weekday before it.
  if (!words.empty() && std::find(days.begin(), days.end(), lower_ascii(words[0].substr(0, 3))) != days.end() &&
      !is_digits(words[0])) {
    w = 1;
  }
  // Day, month, year and time are required; the zone may be missing and then counts as +0000.
  if (words.size() < w + 4) return std::nullopt;
  std::string_view day_word = words[w], month_word = words[w + 1], year_word = words[w + 2], time_word = words[w + 3];
  if (!is_digits(day_word) || day_word.size() > 2) return std::nullopt;
  std::string month_lower = lower_ascii(month_word.substr(0, 3));
  auto month_it = std::find(months.begin(), months.end(), month_lower);
  if (month_word.size() < 3 || month_it == months.end()) return std::nullopt;
  if (!is_digits(year_word) || year_word.size() < 2 || year_word.size() > 4) return std::nullopt;
  // With the rules below, "49" becomes 2049, "50" becomes 1950 and "103" becomes 2003.
  int year = to_int(year_word);
  if (year_word.size() == 2) year += year < 50 ? 2000 : 1900;  // obsolete two-digit years
  else if (year_word.size() == 3) year += 1900;

  int hms[3] = {0, 0, 0};
  int parts = 0;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= time_word.size(); ++k) {
    if (k == time_word.size() || time_word[k] == ':') {
      std::string_view part = time_word.substr(start, k - start);
      if (parts == 3 || part.empty() || part.size() > 2 || !is_digits(part)) return std::nullopt;
      hms[parts++] = to_int(part);
      start = k + 1;
    }
  }
  // Seconds may be left out and stay 0. A leap second of 60 is accepted here and lowered to 59
  // further down.
  if (parts < 2 || hms[0] > 23 || hms[1] > 59 || hms[2] > 60) return std::nullopt;

  int offset = 0;
  if (words.size() > w + 4) {
    std::string_view zone = words[w + 4];
    // "-0330" gives 330, then 3 * 3600 + 30 * 60 = 12600, negated to -12600. Zone minutes above 59
    // reject the whole date, whereas a word of another shape, such as "+200", goes to the name
    // lookup and ends up as offset 0.
    if ((zone.front() == '+' || zone.front() == '-') && zone.size() == 5 && is_digits(zone.substr(1))) {
      int hhmm = to_int(zone.substr(1));
      if (hhmm % 100 > 59) return std::nullopt;
      offset = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
      if (zone.front() == '-') offset = -offset;
    } else {
      struct Named {
        std::string_view name;
        int hours;
      };
      static constexpr std::array<Named, 8> named = {
          {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}}};
      std::string zone_lower = lower_ascii(zone);
      for (const auto& z : named) {
        if (zone_lower == z.name) offset = z.hours * 3600;
      }
      // UT, GMT, Z, military letters and unknown names count as +0000.
    }
  }
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, month{static_cast<unsigned>(month_it - months.begin() + 1)},
                     day{static_cast<unsigned>(to_int(day_word))}};
  // Catches days the month doesn't have, such as 31 April, and day 0.
  if (!ymd.ok()) return std::nullopt;
  int second = std::min(hms[2], 59);
  sys_seconds local = sys_days{ymd} + hours{hms[0]} + minutes{hms[1]} + seconds{second};
  // 10:00 with +0200 is stored as 08:00 UTC with an offset of 7200, so the local time can be
  // restored by adding the two.
  return ZonedTime{local - seconds{offset}, offset};
}

std::optional<ZonedTime> date_header(const std::vector<Field>& fields) {
  const Field* date = field(fields, "Date");
  if (date == nullptr) return std::nullopt;
  std::string value = text::to_utf8_lossy(date->value);
  std::string_view view(value);
  // Everything from the first parenthesis on is dropped, so a trailing comment such as "(CEST)"
  // never reaches the parser.
  if (auto paren = view.find('('); paren != std::string_view::npos) view = view.substr(0, paren);
  return parse_rfc2822_date(trim_ascii_space(view));
}

// The three headers add up: each can set a flag, none can clear one set by another. A value that
// is not valid UTF-8 is ignored.
std::vector<std::string> client_flags(const std::vector<Field>& fields) {
  bool seen = false, answered = false, flagged = false, draft = false;
  if (const Field* status = field(fields, "Status"); status && text::is_valid_utf8(status->value)) {
    if (status->value.find('R') != std::string::npos) seen = true;
  }
  if (const Field* x = field(fields, "X-Status"); x && text::is_valid_utf8(x->value)) {
    if (x->value.find('A') != std::string::npos) answered = true;
    if (x->value.find('F') != std::string::npos) flagged = true;
    if (x->value.find('T') != std::string::npos) draft = true;
  }
  if (const Field* moz = field(fields, "X-Mozilla-Status"); moz && text::is_valid_utf8(moz->value)) {
    std::string_view hex = trim_ascii_space(moz->value);
    // from_chars accepts no plus sign, so it is removed first.
    if (hex.starts_with('+')) hex.remove_prefix(1);
    std::uint32_t bits = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    // The whole value must be hexadecimal and fit in 32 bits, otherwise no bit of it counts; "0x1"
    // stops at the "x" and is ignored. "0005" has bits 1 and 4 set and gives \Seen and \Flagged.
    if (!hex.empty() && ec == std::errc() && end == hex.data() + hex.size()) {
      if (bits & 0x1) seen = true;
      if (bits & 0x2) answered = true;
      if (bits & 0x4) flagged = true;
    }
  }
  std::vector<std::string> flags;
  if (seen) flags.emplace_back("\\Seen");
  if (answered) flags.emplace_back("\\Answered");
  if (flagged) flags.emplace_back("\\Flagged");
  if (draft) flags.emplace_back("\\Draft");
  return flags;
}

}  // namespace tolm::mbox::message
