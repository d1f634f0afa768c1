// RFC 3339 time stamps of the index.
#include "core/index/timestamp.h"

#include <charconv>

#include "core/text/digits.h"

namespace tolm::index {

using namespace std::chrono;

std::string format_time(Time time) {
  // floor rounds towards the past, also before 1970, where a plain cast would round up: half a
  // second before the epoch becomes 1969-12-31T23:59:59Z. It also keeps `seconds - day` from going
  // negative.
  auto seconds = floor<std::chrono::seconds>(time);
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss clock{seconds - day};
  // Written digit by digit: every message a backup indexes has two of these.
  // (A time point of this clock lies between the years 1677 and 2262.)
  std::string out = "0000-00-00T00:00:00Z";
  text::put_digits(&out[0], static_cast<int>(date.year()), 4);
  text::put_digits(&out[5], static_cast<unsigned>(date.month()), 2);
  text::put_digits(&out[8], static_cast<unsigned>(date.day()), 2);
  text::put_digits(&out[11], clock.hours().count(), 2);
  text::put_digits(&out[14], clock.minutes().count(), 2);
  text::put_digits(&out[17], clock.seconds().count(), 2);
  return out;
}

namespace {

// Reads exactly `width` digits, or fails if the text ends sooner. The digit check comes first
// because from_chars would take a minus sign, and "-1" must not pass as a month.
bool read_number(std::string_view text, std::size_t at, std::size_t width, int& out) {
  if (at + width > text.size()) return false;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto result = std::from_chars(text.data() + at, text.data() + at + width, out);
  return result.ec == std::errc();
}

}  // namespace

std::optional<sys_seconds> parse_time(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Nineteen characters of date and time plus at least one for the zone; this also keeps the fixed
  // positions read below in range.
  if (text.size() < 20) return std::nullopt;
  if (!read_number(text, 0, 4, y) || text[4] != '-' || !read_number(text, 5, 2, mo) || text[7] != '-' ||
      !read_number(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      !read_number(text, 11, 2, h) || text[13] != ':' || !read_number(text, 14, 2, mi) || text[16] != ':' ||
      !read_number(text, 17, 2, s)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (digits == 0) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  int offset_minutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    int oh = 0, om = 0;
    if (!read_number(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !read_number(text, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted at the end to reach UTC: "+02:00" gives 120, so 09:08:09+02:00
    // becomes 07:08:09Z.
    offset_minutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone makes the whole text invalid.
  if (at != text.size()) return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // date.ok() refuses days such as 30 February. Second 60 is let through for leap seconds and
  // rolls over in the sum: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offset_minutes};
}

}  // namespace tolm::index
