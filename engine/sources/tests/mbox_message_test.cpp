// Header checks of import entries and the Google Takeout label mapping.
#include "sources/mbox/message.h"
#include "sources/mbox/takeout.h"

#include <gtest/gtest.h>

#include <date/date.h>

namespace {

using namespace tolm::mbox;
using takeout::TakeoutFolder;

// Checks how one mail entry is read, from raw header text to flags, date, completeness and Takeout
// labels. header_fields() comes first, since the fields and header end it returns feed
// looks_complete(), date_header(), client_flags() and field(). For Takeout, the label header's
// value goes through parse_list(), which splits and decodes it, and then map(), which yields
// labels, flags and one folder. The closing tests run whole mbox texts through the reader and
// apply the same steps to the entries that come out.
TEST(MboxMessage, HeaderFieldsUnfoldAndStopOnBadLines) {
  std::string entry = "Subject : hi\nX-Folded: a\n\tb\nTo: c\n\nbody\n";
  auto h = message::header_fields(entry);
  ASSERT_EQ(h.fields.size(), 3u);
  EXPECT_EQ(h.fields[0].name, "Subject");
  EXPECT_EQ(h.fields[0].value, "hi");
  // The line break and tab of the folded line become a single space.
  EXPECT_EQ(h.fields[1].value, "a b");
  EXPECT_EQ(h.fields[1].start, entry.find("X-Folded"));
  // The range covers the continuation line too, so a field ends where the next one starts.
  EXPECT_EQ(h.fields[1].end, entry.find("To:"));
  ASSERT_TRUE(h.header_end.has_value());
  // The header end is the offset of the blank line itself: the first newline found still belongs
  // to the To line, hence the plus one.
  EXPECT_EQ(*h.header_end, entry.find("\n\n") + 1);

  // A space inside a field name stops the parsing. The fields before it are kept, To is never
  // reached, and no header end is reported.
  auto bad = message::header_fields("Subject: a\nBad Name: x\nTo: b\n\n");
  EXPECT_EQ(bad.fields.size(), 1u);
  EXPECT_FALSE(bad.header_end.has_value());

  auto crlf = message::header_fields("A: 1\r\nB: 2\r\n\r\nbody");
  ASSERT_EQ(crlf.fields.size(), 2u);
  EXPECT_EQ(crlf.fields[1].value, "2");
  // Each of the two header lines takes 6 bytes with its CRLF, so the blank line starts at 12.
  EXPECT_EQ(*crlf.header_end, 12u);
  EXPECT_EQ(message::field(crlf.fields, "b")->value, "2");
  EXPECT_EQ(message::field(crlf.fields, "c"), nullptr);
}

// The very first line has to be a header field: a leading blank line, a line without a colon, an
// empty name and empty input are all turned down.
TEST(MboxMessage, LooksLikeMessage) {
  EXPECT_TRUE(message::looks_like_message("Subject: x\n\nbody"));
  EXPECT_FALSE(message::looks_like_message("\nSubject: x\n"));
  EXPECT_FALSE(message::looks_like_message("Hello world\n"));
  EXPECT_FALSE(message::looks_like_message(":colon first\n"));
  EXPECT_FALSE(message::looks_like_message(""));
}

TEST(MboxMessage, Completeness) {
  struct Case {
    std::string entry;
    bool complete;
  };
  // A multipart entry needs its closing delimiter, and a quoted boundary counts with its space, so
  // --b-- does not close "b c". With a missing or unclosed boundary, or a type that is not
  // multipart, there is no delimiter to wait for. Headers cut off before a line end are
  // incomplete.
  const std::vector<Case> cases = {
      {"Subject: x\n\nbody\n", true},
      {"Subject: x\n\nbody", true},
      {std::string(300000, 'a'), false},
      {"Subject: x\n", true},
      {"Subject: x", false},
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\npart\n", false},
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\npart\n--b--\n", true},
      {"Content-Type: Multipart/Mixed; Boundary=\"b c\"\n\n--b c\npart\n--b c--\n", true},
      {"Content-Type: multipart/mixed; boundary=\"b c\"\n\n--b c\npart\n--b--\n", false},
      {"Content-Type: multipart/mixed; boundary=\"unclosed\n\n--unclosed\n", true},
      {"Content-Type: multipart/mixed\n\nno boundary\n", true},
      {"Content-Type: text/plain; boundary=b\n\ntext\n", true},
  };
  for (const auto& c : cases) {
    auto h = message::header_fields(c.entry);
    // Only the first 80 characters are printed on failure, because one case is 300000 bytes long.
    EXPECT_EQ(message::looks_complete(c.entry, h.fields, h.header_end), c.complete) << c.entry.substr(0, 80);
  }
}

TEST(MboxMessage, DateHeaderKeepsItsZone) {
  using namespace std::chrono;
  using namespace date::literals;
  auto h = message::header_fields("Date: Tue, 1 Aug 2023 10:00:00 +0200 (CEST)\nDate: Wed, 2 Aug 2023 10:00:00 +0000\n\n");
  auto d = message::date_header(h.fields);
  ASSERT_TRUE(d.has_value());
  // The first of the two Date fields counts, and 10:00 at +0200 is 08:00 UTC. The offset is kept
  // beside it as 2 * 3600 = 7200 seconds.
  EXPECT_EQ(d->utc, date::sys_days{2023_y / 8 / 1} + 8h);
  EXPECT_EQ(d->offset_seconds, 7200);

  struct Case {
    std::string text;
    std::optional<sys_seconds> utc;
  };
  // Seconds and weekday may be absent, the year 23 means 2023, and EST counts as -0500, so 10:00
  // becomes 15:00 UTC. An impossible day such as 31 Feb is refused, not rolled over into March.
  const std::vector<Case> cases = {
      {"1 Aug 2023 10:00 -0500", date::sys_days{2023_y / 8 / 1} + 15h},
      {"Tue, 01 Aug 23 10:00:00 EST", date::sys_days{2023_y / 8 / 1} + 15h},
      {"Tue, 1 Aug 2023 10:00:00 GMT", date::sys_days{2023_y / 8 / 1} + 10h},
      {"Tue, 31 Feb 2023 10:00:00 +0000", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = message::parse_rfc2822_date(c.text);
    EXPECT_EQ(parsed ? std::optional<sys_seconds>(parsed->utc) : std::nullopt, c.utc) << c.text;
  }
}

TEST(MboxMessage, ClientFlags) {
  struct Case {
    std::string headers;
    std::vector<std::string> flags;
  };
  // X-Mozilla-Status is a hex bit mask: 0005 is 1 + 4, giving \Seen and \Flagged. Flags come out
  // in a fixed order, not that of the letters, and once even if two headers set them. In the last
  // case the lowest bit is set, so cutting the value to 32 bits would wrongly yield \Seen.
  const std::vector<Case> cases = {
      {"Status: RO\n\n", {"\\Seen"}},
      {"X-Mozilla-Status: 0005\n\n", {"\\Seen", "\\Flagged"}},
      {"X-Mozilla-Status: zz\n\n", {}},
      {"X-Mozilla-Status: +0002\n\n", {"\\Answered"}},
      {"X-Status: TFA\nStatus: O\n\n", {"\\Answered", "\\Flagged", "\\Draft"}},
      {"Status: R\nX-Mozilla-Status: 0001\n\n", {"\\Seen"}},
      {"X-Mozilla-Status: 100000001\n\n", {}},  // more than 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message::client_flags(message::header_fields(c.headers).fields), c.flags) << c.headers;
  }
}

TEST(Takeout, AddedHeaders) {
  EXPECT_TRUE(takeout::added_header("X-GM-THRID"));
  EXPECT_TRUE(takeout::added_header("x-gmail-labels"));
  EXPECT_FALSE(takeout::added_header("X-Gmail-Label"));
}

TEST(Takeout, DecodeWords) {
  struct Case {
    std::string in, out;
  };
  // Space between two encoded words disappears, but space next to plain text stays. A word with an
  // unknown encoding, broken base64 or a raw space is left as it stands, while a bad escape such
  // as =ZZ stays literal inside a word that is otherwise decoded. Latin-1 E9 becomes the UTF-8
  // pair C3 A9.
  const std::vector<Case> cases = {
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"=?utf-8?x?a?=", "=?utf-8?x?a?="},
      {"=?UTF-8?B?VmlhamVz?=", "Viajes"},
      {"=?ISO-8859-1?Q?Caf=E9?=", "Caf\xC3\xA9"},
      {"=?utf-8*es?Q?a_b=3Dc=ZZ?=", "a b=c=ZZ"},
      {"x =?utf-8?q?a?= y", "x a y"},
      {"=?utf-8?B?!!!?=", "=?utf-8?B?!!!?="},
      {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(takeout::decode_words(c.in), c.out) << c.in;
}

TEST(Takeout, ParseAndMapLabels) {
  auto labels = takeout::parse_list("Inbox,Important,\"Work, Projects\",Category Updates,Opened");
  EXPECT_EQ(labels, (std::vector<std::string>{"Inbox", "Important", "Work, Projects", "Category Updates", "Opened"}));
  auto mapped = takeout::map(labels);
  // System labels gain a backslash, the user's own label passes unchanged, and the category and
  // Opened labels are dropped.
  EXPECT_EQ(mapped.labels, (std::vector<std::string>{"\\Inbox", "\\Important", "Work, Projects"}));
  EXPECT_EQ(mapped.flags, (std::vector<std::string>{"\\Seen"}));
  EXPECT_EQ(mapped.folder, TakeoutFolder::AllMail);

  // The unread label removes \Seen, and Trash wins over Spam as the folder. The literal is split
  // after \xAD because the d that follows is a hex digit.
  auto trash = takeout::map(takeout::parse_list("Papelera,Spam,No le\xC3\xAD" "dos"));
  EXPECT_TRUE(trash.labels.empty());
  EXPECT_TRUE(trash.flags.empty());
  EXPECT_EQ(trash.folder, TakeoutFolder::Trash);

  auto encoded = takeout::parse_list("=?UTF-8?B?VmlhamVz?=,=?ISO-8859-1?Q?Caf=E9?=");
  EXPECT_EQ(encoded, (std::vector<std::string>{"Viajes", "Caf\xC3\xA9"}));

  auto starred = takeout::map({"Starred", "Starred", "Drafts", "Categoría:Social", " ", "Chat"});
  // The repeated label appears once, the category and blank entries vanish, and Chat sets the
  // folder without becoming a label. Starred and Drafts each give a label and a flag.
  EXPECT_EQ(starred.labels, (std::vector<std::string>{"\\Starred", "\\Draft"}));
  EXPECT_EQ(starred.flags, (std::vector<std::string>{"\\Draft", "\\Flagged", "\\Seen"}));
  EXPECT_EQ(starred.folder, TakeoutFolder::Chat);

  auto none = takeout::map({});
  // A message without labels counts as read, since \Seen is there unless an unread label takes it
  // away.
  EXPECT_EQ(none.flags, (std::vector<std::string>{"\\Seen"}));

  // Inside quotes a backslash escapes the next character; outside them it is kept. In the unclosed
  // quote below, the trailing backslash has nothing to escape and is dropped.
  EXPECT_EQ(takeout::parse_list("\"a\\\"b\",c\\"), (std::vector<std::string>{"a\"b", "c\\"}));
  EXPECT_EQ(takeout::parse_list("\"x\\"), (std::vector<std::string>{"x"}));
}

}  // namespace

#include "sources/mbox/from_line.h"
#include "sources/mbox/reader.h"

namespace {

using namespace tolm::mbox;

// Collects the entries the reader finds in a text held in memory. A reader error and the normal
// end both stop the loop without a report, so callers check the number of entries first.
std::vector<reader::Entry> entries_of(std::string bytes) {
  reader::BufferedInput input(std::make_unique<reader::MemorySource>(std::move(bytes)));
  reader::MboxReader r(input, {.max_entry = 1 << 20});
  std::vector<reader::Entry> out;
  while (auto next = r.next_entry()) {
    if (!*next) break;
    out.push_back(std::move(**next));
  }
  return out;
}

TEST(TakeoutExport, LabelsOfEachMessageAndTruncatedLastMessage) {
  std::string mbox =
      "From 1790000000000000001@xxx Mon Jan 01 10:00:00 +0000 2024\r\n"
      "X-GM-THRID: 1790000000000000001\r\n"
      "X-Gmail-Labels: Inbox,\"Work, Projects\",=?UTF-8?Q?Ni=C3=B1os?=,Unread\r\n"
      "Subject: first\r\n\r\nbody\r\n\r\n"
      "From 1790000000000000002@xxx Mon Jan 01 11:00:00 +0000 2024\r\n"
      "X-GM-THRID: 1790000000000000002\r\n"
      "X-Gmail-Labels: Papelera\r\n"
      "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\ncut here";
  auto entries = entries_of(mbox);
  ASSERT_EQ(entries.size(), 2u);

  // The body is a variant, and std::get throws if the entry does not hold its text as a string.
  const auto& first = std::get<std::string>(entries[0].body);
  auto h1 = message::header_fields(first);
  ASSERT_TRUE(takeout::added_header(h1.fields[0].name));
  auto m1 = takeout::map(takeout::parse_list(message::field(h1.fields, "X-Gmail-Labels")->value));
  EXPECT_EQ(m1.labels, (std::vector<std::string>{"\\Inbox", "Work, Projects", "Ni\xC3\xB1os"}));
  EXPECT_TRUE(m1.flags.empty());
  EXPECT_EQ(m1.folder, takeout::TakeoutFolder::AllMail);
  EXPECT_FALSE(entries[0].at_eof);
  EXPECT_TRUE(message::looks_complete(first, h1.fields, h1.header_end));

  const auto& last = std::get<std::string>(entries[1].body);
  auto h2 = message::header_fields(last);
  EXPECT_TRUE(entries[1].at_eof);
  EXPECT_EQ(takeout::map(takeout::parse_list(message::field(h2.fields, "X-Gmail-Labels")->value)).folder,
            takeout::TakeoutFolder::Trash);
  // The last message stops inside its part, without a closing --zz--. Being at the end of the
  // input and incomplete together mark it as cut off.
  EXPECT_FALSE(message::looks_complete(last, h2.fields, h2.header_end));
}

TEST(TakeoutExport, GitFormatPatchSeriesSplitsAtEachPatch) {
  std::string series =
      "From 3f1c0a Mon Sep 17 00:00:00 2001\nFrom: Dev <dev@example.com>\nSubject: [PATCH 1/2] one\n\n"
      "diff\n--\n2.39.5\n\n"
      "From 4a2b1c Mon Sep 17 00:00:00 2001\nFrom: Dev <dev@example.com>\nSubject: [PATCH 2/2] two\n\ndiff\n";
  auto entries = entries_of(series);
  ASSERT_EQ(entries.size(), 2u);
  // Git writes the same placeholder date on the From line of each patch, so it must not be
  // reported as an envelope date, although the line still separates entries.
  EXPECT_FALSE(from_line::envelope_date(entries[0].from_line).has_value());
  EXPECT_TRUE(message::looks_like_message(std::get<std::string>(entries[1].body)));
}

}  // namespace
