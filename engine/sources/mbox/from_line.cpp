// Separator grammar: asctime envelopes ("From a Thu Jan  1 00:00:00 2024",
// optionally with a zone before or after the year) and RFC 2822 envelopes
// ("From a Thu, 1 Feb 2024 10:00:00 +0000 (UTC)").
#include "sources/mbox/from_line.h"

#include <array>
#include <span>
#include <charconv>
#include <string>
#include <vector>

#include "sources/mbox/text_util.h"

namespace tolm::mbox::from_line {

namespace {

// Splits the text after "From " into words and tests them against two date shapes. parse() does
// this and keeps the matching shape with its date words; classify() turns the result into a kind,
// and envelope_date() parses the line again to compute the UTC instant. The word checks run before
// any conversion, and the later conversions rely on them. Words are views into the caller's line,
// so a Parsed must not outlive it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kPatchDate = "Mon Sep 17 00:00:00 2001";

std::string_view drop_bom(std::string_view line) {
  if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  return line;
}



// A run of white space counts as one gap, so the padded day in "Jan  1" gives two plain words and
// a line terminator at the end disappears.
std::vector<std::string_view> split_words(std::string_view input) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && text::is_ascii_space(input[i])) ++i;
    std::size_t start = i;
    while (i < input.size() && !text::is_ascii_space(input[i])) ++i;
    if (i > start) words.push_back(input.substr(start, i - start));
  }
  return words;
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Gives 0 when nothing can be converted. Callers pass at most four characters already checked to
// be digits, so overflow cannot occur.
int to_int(std::string_view s) {
  int value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

bool is_weekday(std::string_view w) {
  static constexpr std::array<std::string_view, 7> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (auto d : days) {
    if (w == d) return true;
  }
  return false;
}

int month_number(std::string_view w) {
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (w == months[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Takes one or two characters, the first of which may be a plus sign: "+5" is 5, while "+" alone
// leaves no digits and fails. Whether the month really has that day is checked in envelope_date().
std::optional<int> day_of_month(std::string_view w) {
  if (w.empty() || w.size() > 2) return std::nullopt;
  if (w.front() == '+') w.remove_prefix(1);
  if (!is_digits(w)) return std::nullopt;
  int day = to_int(w);
  if (day < 1 || day > 31) return std::nullopt;
  return day;
}

bool is_year(std::string_view w) { return w.size() == 4 && is_digits(w); }

struct TimeOfDay {
  int hour, minute, second;
};

std::optional<TimeOfDay> time_of_day(std::string_view w) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed without a colon after it. Seconds
  // are required: "10:00" gives two parts and fails.
  for (std::size_t i = 0; i <= w.size(); ++i) {
    if (i == w.size() || w[i] == ':') {
      // A fourth part has to be refused before the store below, which would otherwise write past
      // the array.
      if (count == 3) return std::nullopt;
      parts[count++] = w.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count != 3) return std::nullopt;
  for (auto p : parts) {
    if (p.empty() || p.size() > 2 || !is_digits(p)) return std::nullopt;
  }
  TimeOfDay t{to_int(parts[0]), to_int(parts[1]), to_int(parts[2])};
  // Seconds of 60 and 61 pass, which allows for leap seconds; envelope_date() lowers them to 59.
  if (t.hour > 23 || t.minute > 59 || t.second > 61) return std::nullopt;
  return t;
}

// Either a sign with four digits or one to five capital letters. A four-digit year fits neither,
// which asctime_words() relies on.
bool is_zone(std::string_view w) {
  if (w.size() == 5 && (w[0] == '+' || w[0] == '-')) return is_digits(w.substr(1));
  if (w.empty() || w.size() > 5) return false;
  for (char c : w) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// The parts of an envelope date, still as words.
struct DateWords {
  std::string_view day, month, year, time;
  std::optional<std::string_view> zone;
};

std::optional<DateWords> rfc2822_words(std::span<const std::string_view> words) {
  // The weekday is optional, but when present it must carry its comma. Without it, five words are
  // needed, zone included.
  if (!words.empty() && words.front().ends_with(',') &&
      is_weekday(words.front().substr(0, words.front().size() - 1))) {
    words = words.subspan(1);
  }
  if (words.size() < 5) return std::nullopt;
  // Further words are accepted only as one closing comment: in "1 Feb 2024 10:00:00 +0000 (UTC)"
  // the sixth word opens the parenthesis and the last one closes it.
  if (words.size() > 5 && !(words[5].starts_with('(') && words.back().ends_with(')'))) return std::nullopt;
  DateWords d{words[0], words[1], words[2], words[3], words[4]};
  if (!day_of_month(d.day) || month_number(d.month) == 0 || !is_year(d.year) || !time_of_day(d.time) ||
      !is_zone(*d.zone)) {
    return std::nullopt;
  }
  return d;
}

// asctime: day-of-week, month, day, time, year, with an optional zone after or before the year.
std::optional<DateWords> asctime_words(std::span<const std::string_view> w) {
  if (w.size() == 5) {
    if (is_weekday(w[0]) && month_number(w[1]) != 0 && day_of_month(w[2]) && time_of_day(w[3]) && is_year(w[4])) {
      return DateWords{w[2], w[1], w[4], w[3], std::nullopt};
    }
    return std::nullopt;
  }
  if (w.size() != 6) return std::nullopt;
  if (!is_weekday(w[0]) || month_number(w[1]) == 0 || !day_of_month(w[2]) || !time_of_day(w[3])) {
    return std::nullopt;
  }
  // The two orders cannot be confused: "2024 CET" has a zone last, while in "CET 2024" the last
  // word is digits and fails is_zone().
  if (is_zone(w[5])) {
    if (!is_year(w[4])) return std::nullopt;
    return DateWords{w[2], w[1], w[4], w[3], w[5]};
  }
  if (is_zone(w[4]) && is_year(w[5])) return DateWords{w[2], w[1], w[5], w[3], w[4]};
  return std::nullopt;
}

enum class Form { None, Rfc2822, Asctime, Empty };

struct Parsed {
  Form form = Form::None;
  std::optional<DateWords> date;
  std::string_view rest;  // the text after "From "
};

Parsed parse(std::string_view line) {
  Parsed out;
  line = drop_bom(line);
  // The length is measured after the byte-order mark is dropped but with the line terminator still
  // counted.
  if (line.size() < 5 || line.size() > kMaxSeparatorLength || !line.starts_with("From ")) return out;
  std::string_view rest = line.substr(5);
  if (!text::is_valid_utf8(rest)) return out;
  out.rest = rest;
  auto words = split_words(rest);
  // A bare "From " with nothing but white space behind it is a form of its own, which classify()
  // counts as Mail though it has no date.
  if (words.empty()) {
    out.form = Form::Empty;
    return out;
  }
  // The first word stands for the sender and is not checked. A second sender word would be tested
  // as part of the date. Asctime lines thus have six words in total, or seven with a zone.
  std::span<const std::string_view> date_words(words.data() + 1, words.size() - 1);
  if (words.size() >= 2) {
    if (auto d = rfc2822_words(date_words)) {
      out.form = Form::Rfc2822;
      out.date = d;
      return out;
    }
  }
  if (words.size() == 6 || words.size() == 7) {
    if (auto d = asctime_words(date_words)) {
      out.form = Form::Asctime;
      out.date = d;
    }
  }
  return out;
}

// Fixed offsets of the zone names mail software writes; other names count as UTC.
int named_zone_offset(std::string_view zone) {
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Named, 10> zones = {{{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                                   {"MDT", -6}, {"PST", -8}, {"PDT", -7}, {"CET", 1}, {"CEST", 2}}};
  for (const auto& z : zones) {
    if (zone == z.name) return z.hours * 3600;
  }
  return 0;
}

}  // namespace

// A line that starts with "From " but has no valid date stays None, so body text such as "From
// here on" does not split a message.
SeparatorKind classify(std::string_view line) {
  Parsed p = parse(line);
  switch (p.form) {
    case Form::None:
      return SeparatorKind::None;
    case Form::Empty:
    case Form::Rfc2822:
      return SeparatorKind::Mail;
    case Form::Asctime:
      break;
  }
  // The comparison is made on the raw text, so the patch date must end the line with exactly this
  // spacing; with a zone after the year the line counts as Mail.
  std::string_view rest = text::trim_unicode_space_end(p.rest);
  return rest.ends_with(kPatchDate) ? SeparatorKind::Patch : SeparatorKind::Mail;
}

// Tests the prefix only, without the length limit or date check, so it accepts lines that
// classify() calls None.
bool starts_with_from(std::string_view line) {
  line = drop_bom(line);
  return line.size() >= 5 && line.starts_with("From ");
}

std::optional<std::chrono::sys_seconds> envelope_date(std::string_view line) {
  // Patch lines carry a well-formed date too, yet give none here.
  if (classify(line) != SeparatorKind::Mail) return std::nullopt;
  Parsed p = parse(line);
  if (!p.date) return std::nullopt;
  const DateWords& d = *p.date;
  using namespace std::chrono;
  // The optionals are dereferenced without a test because parse() sets a date only after the same
  // checks succeeded on these words.
  year_month_day ymd{year{to_int(d.year)}, month{static_cast<unsigned>(month_number(d.month))},
                     day{static_cast<unsigned>(*day_of_month(d.day))}};
  // The day was only checked against 31, so dates such as 30 February are caught here.
  if (!ymd.ok()) return std::nullopt;
  TimeOfDay t = *time_of_day(d.time);
  int second = t.second > 59 ? 59 : t.second;
  int offset = 0;
  if (d.zone) {
    std::string_view z = *d.zone;
    if (z.front() == '+' || z.front() == '-') {
      // "+0530" becomes 530, then 5 * 3600 + 30 * 60 = 19800 seconds. The offset is subtracted
      // below, so 10:00 local time gives 04:30 UTC.
      int hhmm = to_int(z.substr(1));
      offset = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
      if (z.front() == '-') offset = -offset;
    } else {
      offset = named_zone_offset(z);
    }
  }
  // "+2359" still passes with 86340 seconds; "+2400" comes to 86400 and is refused.
  if (offset > 86399 || offset < -86399) return std::nullopt;
  return sys_days{ymd} + hours{t.hour} + minutes{t.minute} + seconds{second} - seconds{offset};
}

}  // namespace tolm::mbox::from_line
