// Splitting mbox streams: separator grammar, framing, quoting, size caps.
#include "sources/mbox/from_line.h"
#include "sources/mbox/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <date/date.h>

namespace {

using tolm::mbox::from_line::SeparatorKind;
using namespace tolm::mbox::reader;
namespace from_line = tolm::mbox::from_line;

// What one full pass over an input produced. The skipped count and the patch flag describe the
// whole pass, so read_all() fills them in after the last entry.
struct Read {
  std::vector<Entry> entries;
  std::uint64_t skipped = 0;
  bool patch_series = false;
};

// Runs a reader over `bytes` until it reports the end. An error is recorded as a test failure and
// also ends the loop, so the result then holds just the entries read before it.
Read read_all(std::string bytes, ReaderOptions options = {.max_entry = 1 << 20}, std::size_t buffer = 7) {
  // A tiny read buffer makes every line cross buffer boundaries.
  BufferedInput input(std::make_unique<MemorySource>(std::move(bytes)), buffer);
  MboxReader reader(input, options);
  Read out;
  for (;;) {
    auto next = reader.next_entry();
    EXPECT_TRUE(next.has_value());
    // `next` has two layers: the outer one is empty on an error, the inner one at the end of
    // input. The outer must be tested first, because `*next` on an error is undefined.
    if (!next || !*next) break;
    out.entries.push_back(std::move(**next));
  }
  out.skipped = reader.skipped();
  out.patch_series = reader.patch_series();
  return out;
}

// Gives the text of an entry that was kept. For a TooLarge entry get_if() returns null, which is
// recorded as a failure and answered with an empty string, since ASSERT cannot be used in a
// function that returns a value.
std::string body(const Entry& e) {
  const auto* text = std::get_if<std::string>(&e.body);
  EXPECT_NE(text, nullptr);
  return text ? *text : std::string();
}

struct ClassifyCase {
  std::string line;
  SeparatorKind kind;
};

TEST(FromLine, ClassifiesSeparatorsAndBodyLines) {
  // The date may stand in ctime order, with a zone before the year or an offset after it, or in
  // mail header order with a bracketed comment at the end. The weekday is not compared with the
  // date: 1 January 2024 was a Monday, yet "Thu Jan 1" passes. Blanks alone after "From " still
  // separate, while "From" without the space does not.
  const std::vector<ClassifyCase> cases = {
      {"From alice Thu Jan  1 00:00:00 2024\n", SeparatorKind::Mail},
      {"From alice Thu, 1 Feb 2024 10:00:00 +0000 (UTC)\n", SeparatorKind::Mail},
      {"From alice 1 Feb 2024 10:00:00 GMT\n", SeparatorKind::Mail},
      {"From alice Thu Jan 1 00:00:00 UTC 2024\n", SeparatorKind::Mail},
      {"From alice Thu Jan 1 00:00:00 2024 +0100\r\n", SeparatorKind::Mail},
      {"\xEF\xBB\xBF" "From alice Thu Jan 1 00:00:00 2024\n", SeparatorKind::Mail},
      {"From    \n", SeparatorKind::Mail},
      {"From the start of the meeting we agreed\n", SeparatorKind::None},
      {"From alice thu Jan 1 00:00:00 2024\n", SeparatorKind::None},   // day names are case-sensitive
      {"From alice Thu Jan 32 00:00:00 2024\n", SeparatorKind::None},
      {"From alice Thu Jan 1 24:00:00 2024\n", SeparatorKind::None},
      {"From alice Thu Jan 1 00:00 2024\n", SeparatorKind::None},
      {"From alice Thu, 1 Feb 2024 10:00:00 +0000 trailing\n", SeparatorKind::None},
      {"From alice \xff Thu Jan 1 00:00:00 2024\n", SeparatorKind::None},  // not UTF-8
      {"From 0123456789abcdef Mon Sep 17 00:00:00 2001\n", SeparatorKind::Patch},
      {">From alice Thu Jan 1 00:00:00 2024\n", SeparatorKind::None},
      {"From", SeparatorKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(from_line::classify(c.line), c.kind) << c.line;
}

// The limit counts the whole line, newline included. The prefix has 5 bytes and the tail 25, so
// 994 letters make 1024 bytes and 995 make 1025.
TEST(FromLine, SeparatorLongerThan1024BytesDoesNotSeparate) {
  std::string prefix = "From ";
  std::string tail = " Thu Jan 1 00:00:00 2024\n";
  std::string exact = prefix + std::string(1024 - prefix.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(exact.size(), 1024u);
  EXPECT_EQ(from_line::classify(exact), SeparatorKind::Mail);
  std::string longer = prefix + std::string(1025 - prefix.size() - tail.size(), 'a') + tail;
  EXPECT_EQ(from_line::classify(longer), SeparatorKind::None);
}

TEST(FromLine, EnvelopeDates) {
  using date::sys_days;
  using namespace std::chrono;
  using namespace date::literals;
  struct Case {
    std::string line;
    std::optional<sys_seconds> expected;
  };
  // Expected values are in UTC. CEST is two hours ahead, so 00:30 on 1 January becomes 22:30 on 31
  // December; at -0130, 12:00 becomes 13:30. A leap second is clamped from 60 to 59, and an
  // unknown zone such as XYZ counts as UTC.
  const std::vector<Case> cases = {
      {"From a Mon Feb 30 10:00:00 2024", std::nullopt},
      {"From a Sat Dec 31 23:59:60 2016", sys_days{2016_y / 12 / 31} + 23h + 59min + 59s},
      {"From a Mon, 1 Jan 2024 00:30:00 CEST", sys_days{2023_y / 12 / 31} + 22h + 30min},
      {"From a Thu Jan  1 00:00:00 2024", sys_days{2024_y / 1 / 1}},
      {"From a Thu Jan 1 12:00:00 2024 -0130", sys_days{2024_y / 1 / 1} + 13h + 30min},
      {"From a Thu Jan 1 12:00:00 XYZ 2024", sys_days{2024_y / 1 / 1} + 12h},
      {"From a Thu, 1 Feb 2024 10:00:00 +9999", std::nullopt},  // beyond a day
      {"From x Mon Sep 17 00:00:00 2001", std::nullopt},         // patch separators have no date
      {"From the start", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_line::envelope_date(c.line), c.expected) << c.line;
}

// Unquoting takes one ">" from lines where the run of ">" is followed by "From ". ">Fromx" lacks
// the space and " >From x" starts with a blank, so both stay as they are.
TEST(MboxReader, SplitsMessagesRemovesFramingAndUnquotes) {
  std::string mbox =
      "From a Thu Jan  1 00:00:00 2024\n"
      "Subject: one\n\n"
      ">From x\n>>From x\n>Fromx\n >From x\nFrom the start of the meeting we agreed\n"
      "\n"
      "From b Thu, 1 Feb 2024 10:00:00 +0000 (UTC)\n"
      "Subject: two\n\nlast line without newline";
  Read r = read_all(mbox);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].from_line, "From a Thu Jan  1 00:00:00 2024");
  EXPECT_EQ(body(r.entries[0]),
            "Subject: one\n\nFrom x\n>From x\n>Fromx\n >From x\nFrom the start of the meeting we agreed\n");
  EXPECT_EQ(r.entries[0].start, 0u);
  // The range runs up to the next separator and so covers the framing blank line that the body
  // leaves out. Entries therefore touch, with no gap between one end and the next start.
  EXPECT_EQ(r.entries[0].end, mbox.find("From b"));
  EXPECT_FALSE(r.entries[0].at_eof);
  EXPECT_EQ(body(r.entries[1]), "Subject: two\n\nlast line without newline");
  EXPECT_EQ(r.entries[1].start, mbox.find("From b"));
  EXPECT_EQ(r.entries[1].end, mbox.size());
  EXPECT_TRUE(r.entries[1].at_eof);
  EXPECT_EQ(r.skipped, 0u);
}

// The blank line taken off at the end is "\r\n" here. In the second message it is the line that
// closes the headers: the reader removes it as framing without looking at the header structure.
TEST(MboxReader, CrLfFilesKeepCrLfBodiesWithoutFramingLine) {
  std::string mbox =
      "From a Thu Jan  1 00:00:00 2024\r\nSubject: one\r\n\r\nbody\r\n\r\n"
      "From b Thu Jan  1 00:00:00 2024\r\nSubject: two\r\n\r\n";
  Read r = read_all(mbox);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].from_line, "From a Thu Jan  1 00:00:00 2024");
  EXPECT_EQ(body(r.entries[0]), "Subject: one\r\n\r\nbody\r\n");
  EXPECT_EQ(body(r.entries[1]), "Subject: two\r\n");
}

TEST(MboxReader, EmptyInputAndInputWithoutSeparator) {
  Read empty = read_all("");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.skipped, 0u);
  std::string text = "just some text\nwith lines\n";
  Read none = read_all(text);
  EXPECT_TRUE(none.entries.empty());
  // Without a separator the whole text counts as skipped, here 26 bytes, which tells it apart from
  // empty input.
  EXPECT_EQ(none.skipped, text.size());
}

TEST(MboxReader, LenientFirstLineAndPreamble) {
  // "From garbage" has no readable date. As the very first line it still opens an entry, but
  // further down the same words are body text, even after a blank line.
  Read lenient = read_all("From garbage\nSubject: a\n\nFrom garbage\nstill body\n");
  ASSERT_EQ(lenient.entries.size(), 1u);
  EXPECT_EQ(body(lenient.entries[0]), "Subject: a\n\nFrom garbage\nstill body\n");

  std::string preamble = "preamble line\n";
  Read r = read_all(preamble + "From a Thu Jan  1 00:00:00 2024\nSubject: x\n");
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.skipped, preamble.size());
  // Offsets count from the start of the input, so the 14 bytes of preamble are included in
  // `start`.
  EXPECT_EQ(r.entries[0].start, preamble.size());
}

// The first line decides the mode. If it is a patch separator, later patch separators split too;
// if it is a mail separator, a patch line stays in the body.
TEST(MboxReader, PatchSeriesOnlyFromTheFirstLine) {
  std::string patches =
      "From 1111 Mon Sep 17 00:00:00 2001\nSubject: [PATCH 1/2] a\n\n"
      "From 2222 Mon Sep 17 00:00:00 2001\nSubject: [PATCH 2/2] b\n";
  Read r = read_all(patches);
  EXPECT_TRUE(r.patch_series);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(body(r.entries[1]), "Subject: [PATCH 2/2] b\n");

  std::string mail = "From a Thu Jan  1 00:00:00 2024\nSubject: x\n\nFrom 1111 Mon Sep 17 00:00:00 2001\nquoted\n";
  Read m = read_all(mail);
  EXPECT_FALSE(m.patch_series);
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_NE(body(m.entries[0]).find("From 1111"), std::string::npos);

  // Resuming in the middle of a file never switches patch mode on.
  Read resumed = read_all(patches, {.max_entry = 1 << 20, .at_file_start = false});
  EXPECT_FALSE(resumed.patch_series);
  EXPECT_TRUE(resumed.entries.empty());
}

TEST(MboxReader, TooLargeEntryIsSkippedBySizeAndReadingGoesOn) {
  // The separator line has 32 bytes and the text 150, so the reported size is 182. That size
  // includes the separator, while the limit is measured on the body.
  std::string big = "From a Thu Jan  1 00:00:00 2024\n" + std::string(149, 'x') + "\n";
  std::string small = "From b Thu Jan  1 00:00:00 2024\nok\n";
  Read r = read_all(big + small, {.max_entry = 100});
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(std::get<TooLarge>(r.entries[0].body).size, big.size());
  EXPECT_EQ(body(r.entries[1]), "ok\n");

  // A single line longer than everything still finds the next separator.
  std::string long_line = "From a Thu Jan  1 00:00:00 2024\n" + std::string(5000, 'y') + "\n";
  Read l = read_all(long_line + small, {.max_entry = 100});
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TooLarge>(l.entries[0].body));
  EXPECT_EQ(body(l.entries[1]), "ok\n");
}

// A body of 100 bytes plus framing reaches 101 or 102 bytes before the reader can know that the
// last line is only framing. It must not give up at that point; a body of 101 bytes is over the
// limit with or without framing.
TEST(MboxReader, EntryOfExactlyTheLargestSizeIsKeptDespiteItsFramingLine) {
  const std::string exact = std::string(99, 'x') + "\n";
  const std::string over = std::string(100, 'x') + "\n";
  const std::string separator = "From a Thu Jan  1 00:00:00 2024\n";
  for (const std::string framing : {"\n", "\r\n"}) {
    Read r = read_all(separator + exact + framing + separator + over + framing + separator + exact + framing,
                      {.max_entry = 100});
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(body(r.entries[0]), exact);
    EXPECT_TRUE(std::holds_alternative<TooLarge>(r.entries[1].body));
    EXPECT_EQ(body(r.entries[2]), exact);  // the last one, framed by the end of input
  }
  // A blank line that is not followed by a separator is content.
  Read r = read_all(separator + exact + "\n" + "more\n" + separator + "ok\n", {.max_entry = 100});
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TooLarge>(r.entries[0].body));
  EXPECT_EQ(body(r.entries[1]), "ok\n");
}

// `position` does not move the input: the reader gets only the second message and adds the
// position to its offsets. They run from 37 to 73, as they would in the whole file.
TEST(MboxReader, ResumesAtACheckpointPosition) {
  std::string first = "From a Thu Jan  1 00:00:00 2024\none\n\n";
  std::string second = "From b Thu Jan  1 00:00:00 2024\ntwo\n";
  Read r = read_all(second, {.position = first.size(), .max_entry = 1 << 20, .at_file_start = false});
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].start, first.size());
  EXPECT_EQ(r.entries[0].end, first.size() + second.size());
}

TEST(MboxReader, FramingAndUnquoteHelpers) {
  struct Case {
    std::string in, framed;
  };
  // At most one blank line is removed, and the line ending of a text line stays: "a\n\n" loses one
  // byte, while "a\r\n" loses none. Empty input is left alone.
  for (const auto& c : std::vector<Case>{{"\n", ""}, {"\r\n", ""}, {"a\n\n", "a\n"}, {"a\n\r\n", "a\n"},
                                         {"a\n", "a\n"}, {"a\r\n", "a\r\n"}, {"", ""}}) {
    std::string b = c.in;
    strip_framing_blank_line(b);
    EXPECT_EQ(b, c.framed) << c.in;
  }
  // One ">" goes per line, so ">>>From b" keeps two. The final ">From" has no space after it and
  // is not a quoted separator.
  std::string quoted = ">From a\n>>>From b\n>From";
  unquote_from_lines(quoted);
  EXPECT_EQ(quoted, "From a\n>>From b\n>From");
}

// A failed read must come back as an error and not as the empty optional that marks the end, or a
// caller would take a broken file for a complete one.
TEST(MboxReader, ReadErrorIsReturned) {
  struct Failing : ByteSource {
    std::expected<std::size_t, std::error_code> read(char*, std::size_t) override {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
  };
  BufferedInput input(std::make_unique<Failing>());
  MboxReader reader(input, {.max_entry = 10});
  auto next = reader.next_entry();
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error(), std::errc::io_error);
}

}  // namespace
