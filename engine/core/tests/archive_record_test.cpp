// Archive records: the bytes the writer produces and the readers that take
// them apart again. A record must decode to exactly the message received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/store/headers.h"
#include "core/store/mboxrd.h"
#include "core/store/sha256.h"
#include "param_name.h"

namespace {

using namespace std::chrono;
using namespace std::string_literals;
using tolm::store::FullFields;
using tolm::store::RecordHeader;
using tolm::store::sha256;
namespace headers = tolm::store::headers;
namespace mboxrd = tolm::store::mboxrd;

// Builds records from small messages, compares them with literal bytes, then feeds them to the
// readers and expects the original values back. The helpers cut a record at its first line feed,
// since the separator line stands outside the header block that the block readers take. Later
// tables hand the readers blocks, label arrays, encoded words and whole records written by hand or
// damaged on purpose, to pin what is refused. Records made here share one fixed instant, whose
// one-digit day also shows the padding in the separator line.
const sys_seconds kDate = sys_days{2024y / March / 5} + 9h + 7min + 3s;

// Digest and size are taken from the message, so the header agrees with the body a test stores
// under it. Flags stay empty and labels unset until a test fills them; tests that vary the message
// must call this again.
RecordHeader header_for(std::string_view message) {
  RecordHeader header;
  header.sha256 = sha256(message);
  header.size = message.size();
  header.folder = "INBOX";
  return header;
}

// Everything after the block: the quoted message and the terminator.
std::string stored_body(const std::string& record) {
  // The block length counts from the byte after the separator's line feed, so that offset is added
  // back before cutting. If the block does not parse, the expectation fails and the whole rest of
  // the record is returned, which shows up in the caller's comparison.
  std::size_t lf = record.find('\n');
  auto block = headers::parse(std::string_view(record).substr(lf + 1));
  EXPECT_TRUE(block.has_value());
  return record.substr(lf + 1 + (block ? block->block_length : 0));
}

TEST(ArchiveRecord, WorkedExampleMatchesByteForByte) {
  const std::string message = "Subject: Hi\r\n\r\nFrom here on.\r\n";
  ASSERT_EQ(message.size(), 30u);
  RecordHeader header = header_for(message);
  // Flags are separated by blanks on their line, so "bad flag" would read back as two flags. The
  // writer leaves it out and counts it, hence one dropped flag below.
  header.flags = {"\\Seen", "\\Flagged", "bad flag"};
  header.labels = std::vector<std::string>{"\\Inbox", "Work/Q1"};
  header.uid = 42;
  header.uidvalidity = 1700000000;

  auto prefix = mboxrd::prefix(kDate, header, message);
  EXPECT_EQ(prefix.dropped_flags, 1u);
  std::string record = mboxrd::record(kDate, header, message);
  const std::string expected =
      "From MAILER-DAEMON Tue Mar  5 09:07:03 2024\n"
      "X-Tolm-Sha256: 6cdda44c0961d1067c4cd31e138426971a202395fe87d70efb40582a4345f4c2\r\n"
      "X-Tolm-Flags: \\Seen \\Flagged\r\n"
      "X-Tolm-Labels: [\"\\\\Inbox\",\"Work/Q1\"]\r\n"
      "X-Tolm-Folder: INBOX\r\n"
      "X-Tolm-Uid: 42\r\n"
      "X-Tolm-Uidvalidity: 1700000000\r\n"
      "X-Tolm-Size: 30\r\n"
      "Subject: Hi\r\n"
      "\r\n"
      ">From here on.\r\n"
      "\n";
  EXPECT_EQ(record, expected);
  // The message has 30 bytes; quoting "From here on." adds one and the terminating line feed
  // another, so 280 bytes of prefix and 32 of body make 312.
  EXPECT_EQ(record.size(), 312u);
  EXPECT_EQ(prefix.bytes.size(), 280u);
}

struct RoundTripCase {
  const char* name;
  std::string message;
  std::string stored;  // quoted message and terminator as written
  // The ending expected on the header lines, taken from the message's first line feed: CRLF if a
  // carriage return stands before it, otherwise a bare LF. A message without a line feed gets
  // CRLF.
  std::string_view line_end;
};

class RecordRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Checks one message in three ways: the stored bytes, the byte count the body writer reports, and
// the message that decoding gives back. The count covers added quote marks and the terminator, so
// it is compared with the stored text and not with the message size.
TEST_P(RecordRoundTrip, WritesExpectedQuotingAndDecodesToTheSameBytes) {
  const auto& c = GetParam();
  RecordHeader header = header_for(c.message);
  header.flags = {"\\Seen"};
  std::string record = mboxrd::record(kDate, header, c.message);

  EXPECT_EQ(stored_body(record), c.stored);
  std::string sha_line = std::string(headers::kSha256Prefix) + tolm::store::sha256_hex(header.sha256);
  // Looking for the start of the next header right after the digest pins the exact line ending; a
  // stray carriage return or a missing one would break the match.
  EXPECT_THAT(record, testing::HasSubstr(sha_line + std::string(c.line_end) + "X-Tolm-Flags:"));

  // write_body reports exactly what it wrote.
  mboxrd::StringSink sink;
  auto written = mboxrd::write_body(sink, c.message);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, c.stored.size());

  // Decoding rewrites its argument: on success the buffer holds just the message, with the
  // separator, block, quoting and terminator gone. It therefore works on a copy of the record.
  std::string buffer = record;
  auto decoded = mboxrd::decode_in_place(buffer);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(buffer, c.message);
  EXPECT_EQ(decoded->sha256, header.sha256);
  EXPECT_EQ(decoded->size, c.message.size());
}

// A line gains one ">" when it consists of any number of ">" followed by "From " with the blank,
// so "From" alone and ">Fromx" stay as they are. Quoting lines that are already quoted is what
// makes it reversible: ">From x" becomes ">>From x" and loses exactly one mark on reading. A
// message that ends in a line feed gets one more; any other gets two, so "body" is stored as
// "body" and two line feeds.
INSTANTIATE_TEST_SUITE_P(
    QuotingAndLineEnds, RecordRoundTrip,
    testing::Values(
        RoundTripCase{"FromLine", "A: b\n\nFrom x\n", "A: b\n\n>From x\n\n", "\n"},
        RoundTripCase{"QuotedFromLine", "A: b\n\n>From x\n", "A: b\n\n>>From x\n\n", "\n"},
        RoundTripCase{"TwiceQuotedFromLine", "A: b\n\n>>From x\n", "A: b\n\n>>>From x\n\n", "\n"},
        RoundTripCase{"FromAtMessageStart", "From x\nA: b\n", ">From x\nA: b\n\n", "\n"},
        RoundTripCase{"LookalikesNotQuoted", "A: b\n\nFrom\nfrom x\n From x\n>Fromx\n",
                      "A: b\n\nFrom\nfrom x\n From x\n>Fromx\n\n", "\n"},
        RoundTripCase{"CrlfMessage", "A: b\r\n\r\nFrom x\r\n>From y\r\n", "A: b\r\n\r\n>From x\r\n>>From y\r\n\n",
                      "\r\n"},
        RoundTripCase{"NoFinalNewline", "A: b\n\nbody", "A: b\n\nbody\n\n", "\n"},
        RoundTripCase{"LastLineIsBareFrom", "A: b\n\nFrom ", "A: b\n\n>From \n\n", "\n"},
        RoundTripCase{"LastLineFromWithoutBlank", "A: b\n\nFrom", "A: b\n\nFrom\n\n", "\n"},
        RoundTripCase{"LastLineQuotedBareFrom", "A: b\n>>From ", "A: b\n>>>From \n\n", "\n"},
        RoundTripCase{"EmptyMessage", "", "\n\n", "\r\n"},
        RoundTripCase{"NoLineFeedAtAll", "just text", "just text\n\n", "\r\n"},
        RoundTripCase{"EndsWithLoneCr", "A: b\r\n\r\nx\r", "A: b\r\n\r\nx\r\n\n", "\r\n"},
        RoundTripCase{"FirstByteIsLineFeed", "\nA: b\r\nFrom x\r\n", "\nA: b\r\n>From x\r\n\n", "\n"},
        RoundTripCase{"OnlyLineFeeds", "\n\n\n", "\n\n\n\n", "\n"},
        RoundTripCase{"MixedLineEndsFollowFirstLine", "A: b\r\nC: d\n\nFrom x\n",
                      "A: b\r\nC: d\n\n>From x\n\n", "\r\n"}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// With no line feed to copy, the size line ends in CRLF, while the two closing line feeds stay
// bare. They are the body of an empty message: one ends the missing last line, one ends the
// record.
TEST(ArchiveRecord, EmptyMessageEndsWithSizeZeroAndTwoLineFeeds) {
  std::string record = mboxrd::record(kDate, header_for(""), "");
  EXPECT_TRUE(record.ends_with("X-Tolm-Size: 0\r\n\n\n")) << record;
}

// The two messages, 11 and 10 bytes long, are stored with identical body bytes, because the lone
// carriage return is completed to CRLF by the first added line feed. Only the header block, with
// its size and digest, can tell a reader which one was received.
TEST(ArchiveRecord, CrlfAndLoneCrEndingsBothEndWithCrLfLf) {
  EXPECT_TRUE(mboxrd::record(kDate, header_for("A: b\r\n\r\nx\r\n"), "A: b\r\n\r\nx\r\n").ends_with("x\r\n\n"));
  EXPECT_TRUE(mboxrd::record(kDate, header_for("A: b\r\n\r\nx\r"), "A: b\r\n\r\nx\r").ends_with("x\r\n\n"));
}

// The separator ends in a bare LF whatever the message uses, as it is made from the date alone.
// The day is padded with a blank to two places, and the last second of year 9999 and the epoch are
// checked as well.
TEST(ArchiveRecord, SeparatorLinePadsDayWithBlankAndKeepsBareLf) {
  EXPECT_EQ(mboxrd::separator_line(sys_days{2024y / March / 5} + 9h + 7min + 3s),
            "From MAILER-DAEMON Tue Mar  5 09:07:03 2024\n");
  EXPECT_EQ(mboxrd::separator_line(sys_days{9999y / December / 31} + 23h + 59min + 59s),
            "From MAILER-DAEMON Fri Dec 31 23:59:59 9999\n");
  EXPECT_EQ(mboxrd::separator_line(sys_days{1970y / January / 1}), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n");
}

// The fixed seed gives the same 3000 instants on each run, spread over years 1 to 9999. Day counts
// before 1970 are negative, so the random offset is made signed before it is added; the extra one
// in the modulus lets the last day be drawn.
TEST(ArchiveRecord, SeparatorLinesReadBackToTheirInstant) {
  std::mt19937_64 rng(5);
  const auto first = sys_days{1y / January / 1}.time_since_epoch().count();
  const auto last = sys_days{9999y / December / 31}.time_since_epoch().count();
  for (int i = 0; i < 3000; ++i) {
    const sys_seconds instant =
        sys_days{days{first + static_cast<long>(rng() % static_cast<std::uint64_t>(last - first + 1))}} +
        seconds{static_cast<long>(rng() % 86'400)};
    const std::string line = mboxrd::separator_line(instant);
    // "From MAILER-DAEMON " takes 19 bytes, the date 24 and the line feed one, which makes 44 for
    // any year in the range. The text handed to the parser starts at byte 19 and still carries the
    // line feed, so the parser has to accept it.
    ASSERT_EQ(line.size(), 44u) << line;
    EXPECT_EQ(mboxrd::parse_separator_date(std::string_view(line).substr(19)), instant) << line;
  }
}

struct DateCase {
  std::string text;
  std::optional<sys_seconds> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the date text for a failing case.
void PrintTo(const DateCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class SeparatorDate : public testing::TestWithParam<DateCase> {};

TEST_P(SeparatorDate, ReadsAsExpected) {
  EXPECT_EQ(mboxrd::parse_separator_date(GetParam().text), GetParam().expected) << GetParam().text;
}

// Runs of blanks, a zero-padded day and trailing blanks are accepted, so one instant has several
// spellings. The weekday must agree with the date: 5 March 2024 is a Tuesday, and "Wed" is refused
// although the rest is valid. Hour 24, day 32 and a time without seconds give nothing rather than
// a corrected instant.
INSTANTIATE_TEST_SUITE_P(
    Dates, SeparatorDate,
    testing::Values(DateCase{"Tue Mar  5 09:07:03 2024", kDate}, DateCase{"Tue Mar 5 09:07:03 2024", kDate},
                    DateCase{"Tue   Mar 05  09:07:03   2024  ", kDate},
                    DateCase{"Wed Mar  5 09:07:03 2024", std::nullopt},  // weekday disagrees
                    DateCase{"Tue Mar 32 09:07:03 2024", std::nullopt}, DateCase{"Tue Mar  5 24:00:00 2024", std::nullopt},
                    DateCase{"Tue Mar  5 09:07 2024", std::nullopt}, DateCase{"Tue Mar  5 2024", std::nullopt},
                    DateCase{"", std::nullopt}, DateCase{"Tue Foo  5 09:07:03 2024", std::nullopt}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// The empty flag, the one with a blank and the one with non-ASCII bytes are left out, which gives
// the count of three. With no flags the line is still written, and its colon is followed directly
// by the line ending, without a trailing blank.
TEST(ArchiveRecord, OnlyAtomFlagsAreWrittenAndTheRestCounted) {
  RecordHeader header = header_for("x");
  header.flags = {"", "a b", "\\Seen", "caf\xC3\xA9"};
  auto prefix = mboxrd::prefix(kDate, header, "x");
  EXPECT_EQ(prefix.dropped_flags, 3u);
  EXPECT_THAT(prefix.bytes, testing::HasSubstr("\r\nX-Tolm-Flags: \\Seen\r\n"));

  header.flags = {};
  EXPECT_THAT(mboxrd::prefix(kDate, header, "x").bytes, testing::HasSubstr("\r\nX-Tolm-Flags:\r\n"));
}

// Gives the full reader the block as the writer made it, without the separator and with no body
// after it. It returns nothing if the reader refuses the block, so callers assert the result
// before using it.
std::optional<FullFields> full_fields_of(const RecordHeader& header, std::string_view message) {
  std::string prefix = mboxrd::prefix(kDate, header, message).bytes;
  return headers::parse_full(std::string_view(prefix).substr(prefix.find('\n') + 1));
}

// Unset labels leave the line out, while an empty list writes "[]"; the reader keeps the two
// apart. Merging them would turn "not known" into "has no labels".
TEST(ArchiveRecord, KnownEmptyLabelsDifferFromUnknownLabels) {
  RecordHeader header = header_for("x");
  EXPECT_THAT(mboxrd::prefix(kDate, header, "x").bytes, testing::Not(testing::HasSubstr("X-Tolm-Labels")));
  auto unknown = full_fields_of(header, "x");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->labels.has_value());

  header.labels = std::vector<std::string>{};
  EXPECT_THAT(mboxrd::prefix(kDate, header, "x").bytes, testing::HasSubstr("X-Tolm-Labels: []\r\n"));
  auto empty = full_fields_of(header, "x");
  ASSERT_TRUE(empty && empty->labels);
  EXPECT_TRUE(empty->labels->empty());
}

TEST(ArchiveRecord, LabelsWithEscapesAndEmojiReadBackUnchanged) {
  const std::string tricky = "a\"b\\c\td\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x93\xA7 mail";
  EXPECT_EQ(headers::json_string(tricky), R"("a\"b\\c\u0009d\u00e9")");
  EXPECT_EQ(headers::json_string(emoji), R"("\ud83d\udce7 mail")");

  RecordHeader header = header_for("x");
  header.labels = std::vector<std::string>{tricky, emoji, "plain"};
  auto fields = full_fields_of(header, "x");
  ASSERT_TRUE(fields && fields->labels);
  EXPECT_EQ(*fields->labels, (std::vector<std::string>{tricky, emoji, "plain"}));
}

// The forty labels hold 630 bytes of text, far more than one 76-byte line. Where the lines break
// is not checked here, just that the array comes back whole and in order.
TEST(ArchiveRecord, ManyLabelsFoldAndReadBack) {
  RecordHeader header = header_for("x");
  std::vector<std::string> labels;
  for (int i = 0; i < 40; ++i) labels.push_back("Project label " + std::to_string(i));
  header.labels = labels;
  auto fields = full_fields_of(header, "x");
  ASSERT_TRUE(fields && fields->labels);
  EXPECT_EQ(*fields->labels, labels);
}

// Returns the lines after the first line feed, without their endings, so a caller with no
// separator line has to put a line feed in front. The text must end in a line feed, because the
// walk advances by stepping past one.
std::vector<std::string> block_lines(const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t pos = prefix.find('\n') + 1;
  while (pos < prefix.size()) {
    std::size_t lf = prefix.find('\n', pos);
    std::string line = prefix.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = lf + 1;
  }
  return lines;
}

TEST(ArchiveRecord, LongFlagListsFoldWithinSeventySixBytes) {
  RecordHeader header = header_for("x\n");
  for (int i = 0; i < 30; ++i) header.flags.push_back("$Keyword" + std::to_string(i));
  header.flags.push_back(std::string(100, 'L'));
  header.flags.push_back("$After");
  auto prefix = mboxrd::prefix(kDate, header, "x\n").bytes;
  int flag_lines = 0;
  for (const auto& line : block_lines(prefix)) {
    // A leading blank marks a continuation line. The header has no labels and a short folder, so
    // continuation lines here belong to the flags.
    if (!line.starts_with("X-Tolm-Flags:") && !line.starts_with(" ")) continue;
    ++flag_lines;
    std::string items = line.starts_with(" ") ? line.substr(1) : line.substr(std::string("X-Tolm-Flags: ").size());
    // A blank among the items means the line holds at least two flags and could have been broken
    // earlier, so the limit applies. A single flag cannot be split and may run over, as the one of
    // 100 bytes does.
    if (items.find(' ') != std::string::npos) {
      EXPECT_LE(line.size(), 76u) << line;
    }
  }
  EXPECT_GT(flag_lines, 3);
  // The oversized flag stands alone on its line; the flag after it starts a new one, and the order
  // survives reading.
  EXPECT_THAT(prefix, testing::HasSubstr("\n " + std::string(100, 'L') + "\n"));

  auto fields = headers::parse_full(std::string_view(prefix).substr(prefix.find('\n') + 1));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->flags, header.flags);
}

// The first item stays beside the header name even when they come to 104 bytes together. Breaking
// before it would gain little and leave the name on a line without a value.
TEST(ArchiveRecord, FirstLongFlagStaysOnTheHeaderLine) {
  std::string out;
  std::vector<std::string> items = {std::string(90, 'F'), "b"};
  headers::folded_line(out, "X-Tolm-Flags:", items, " ", "\n");
  EXPECT_EQ(out, "X-Tolm-Flags: " + std::string(90, 'F') + "\n b\n");
}

struct FolderCase {
  const char* name;
  std::string folder;
  bool plain;
};

class FolderLine : public testing::TestWithParam<FolderCase> {};

// Whichever form the writer picks, the reader must return the same name, so the choice shows in
// the bytes but not in the result.
TEST_P(FolderLine, ChoosesPlainOrEncodedAndReadsBack) {
  const auto& c = GetParam();
  RecordHeader header = header_for("x\n");
  header.folder = c.folder;
  auto prefix = mboxrd::prefix(kDate, header, "x\n").bytes;
  if (c.plain) {
    EXPECT_THAT(prefix, testing::HasSubstr("\nX-Tolm-Folder: " + c.folder + "\n"));
  } else {
    EXPECT_THAT(prefix, testing::HasSubstr("\nX-Tolm-Folder: =?UTF-8?B?"));
  }
  auto fields = headers::parse_full(std::string_view(prefix).substr(prefix.find('\n') + 1));
  ASSERT_TRUE(fields && fields->folder);
  EXPECT_EQ(*fields->folder, c.folder);
}

// A name stays plain up to 200 bytes and is encoded from 201. Shorter names are encoded too when
// plain text would be ambiguous: "=?" looks like the start of an encoded word, and blanks at the
// ends or a tab could be lost or altered in a header line. An empty name is written plain.
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderLine,
    testing::Values(FolderCase{"Inbox", "INBOX", true}, FolderCase{"Empty", "", true},
                    FolderCase{"TwoHundredAscii", std::string(200, 'f'), true},
                    FolderCase{"TwoHundredOneAscii", std::string(201, 'f'), false},
                    FolderCase{"EncodedWordMarker", "a =? b", false}, FolderCase{"LeadingBlank", " INBOX", false},
                    FolderCase{"TrailingBlank", "INBOX ", false}, FolderCase{"Tab", "a\tb", false},
                    FolderCase{"NonAscii",
                               "Archivo/A\xC3\xB1o 2023 \xE2\x80\x94 facturas y recibos de proveedores "
                               "internacionales del \xC3\xA1rea de ventas",
                               false},
                    FolderCase{"GmailStyle", "[Gmail]/All Mail", true}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(ArchiveRecord, LongNonAsciiFolderFoldsOneWordPerLine) {
  std::string out;
  headers::folder_line(out,
                       "Archivo/A\xC3\xB1o 2023 \xE2\x80\x94 facturas y recibos de proveedores internacionales "
                       "del \xC3\xA1rea de ventas",
                       "\n");
  // The first word carries 45 bytes of the name, which base64 turns into 60 characters, and the
  // cut falls after the "p" of "proveedores". Breaking inside a word of the name does no harm,
  // since the reader joins the pieces without the fold.
  EXPECT_TRUE(out.starts_with(
      "X-Tolm-Folder: =?UTF-8?B?QXJjaGl2by9Bw7FvIDIwMjMg4oCUIGZhY3R1cmFzIHkgcmVjaWJvcyBkZSBw?=\n =?UTF-8?B?"))
      << out;
  // The line feed in front stands in for the separator line that block_lines skips. The longest
  // line is the first: 15 bytes of header name and blank, 10 of word opening, 60 of base64 and 2
  // of closing make 87.
  for (const auto& line : block_lines("\n" + out)) EXPECT_LE(line.size(), 87u);
}

// A name that is not UTF-8 must not make its record unreadable to the full
// reader (recovery would take it for a torn record).
TEST(ArchiveRecord, AFolderNameThatIsNotUtf8StillGivesAReadableBlock) {
  // The two bad bytes each become U+FFFD and the blank between them stays. The name read back
  // therefore differs from the one given, which is the price of a block the full reader accepts.
  RecordHeader header = header_for("x\n");
  header.folder = "Caf\xE9 \xFF";
  auto fields = full_fields_of(header, "x\n");
  ASSERT_TRUE(fields && fields->folder);
  EXPECT_EQ(*fields->folder, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

// A 45-byte cut would fall between the two bytes of "é", so the first word ends at 44 bytes and
// the character moves whole into the next. Decoding that word by itself must succeed, which half a
// character would prevent.
TEST(ArchiveRecord, EncodedFolderNeverSplitsACharacter) {
  // 44 ASCII bytes, then "é" whose first byte is the 45th.
  std::string folder = std::string(44, 'a') + "\xC3\xA9" + "tail";
  std::string out;
  headers::folder_line(out, folder, "\n");
  std::string first_word = out.substr(std::string("X-Tolm-Folder: =?UTF-8?B?").size());
  first_word = first_word.substr(0, first_word.find("?="));
  std::string decoded = *headers::decode_rfc2047("=?UTF-8?B?" + first_word + "?=");
  EXPECT_EQ(decoded, std::string(44, 'a'));
}

// Each block is given to both readers with separate expectations, because the fast one looks at
// less. In the table below, a block the full reader accepts is accepted by the fast one too.
struct BlockCase {
  const char* name;
  std::string block;
  bool fast_accepts;
  bool full_accepts;
};

// The digest from the worked example, used here with other bodies. The block readers check its
// form, not whether it matches what follows.
constexpr std::string_view kDigest = "6cdda44c0961d1067c4cd31e138426971a202395fe87d70efb40582a4345f4c2";

std::string sha_line() { return "X-Tolm-Sha256: " + std::string(kDigest) + "\r\n"; }

class HeaderBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(HeaderBlock, ReadersAcceptOrReject) {
  const auto& c = GetParam();
  EXPECT_EQ(headers::parse(c.block).has_value(), c.fast_accepts);
  EXPECT_EQ(headers::parse_full(c.block).has_value(), c.full_accepts);
}

// Both readers insist on a digest of 64 lower-case digits and a size line ended by a line feed; a
// leading "+" is allowed. The size 18446744073709551616 is 2^64 and overflows. The other fields
// matter to the full reader alone: a uid of 4294967296 is one past 32 bits, and bad labels, a bad
// folder or a line without a colon make it refuse the block.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HeaderBlock,
    testing::Values(
        BlockCase{"Minimal", sha_line() + "X-Tolm-Size: 3\r\nabc", true, true},
        BlockCase{"UpperCaseDigest",
                  "X-Tolm-Sha256: 6CDDA44C0961D1067C4CD31E138426971A202395FE87D70EFB40582A4345F4C2\r\nX-Tolm-Size: 3\r\n",
                  false, false},
        BlockCase{"ShortDigest", "X-Tolm-Sha256: 6cdd\r\nX-Tolm-Size: 3\r\n", false, false},
        BlockCase{"SizeWithTrailingBlank", sha_line() + "X-Tolm-Size: 3 \r\n", false, false},
        BlockCase{"SizeEmpty", sha_line() + "X-Tolm-Size: \r\n", false, false},
        BlockCase{"SizePlusOnly", sha_line() + "X-Tolm-Size: +\r\n", false, false},
        BlockCase{"SizeWithPlus", sha_line() + "X-Tolm-Size: +3\r\n", true, true},
        BlockCase{"SizeOverflows", sha_line() + "X-Tolm-Size: 18446744073709551616\r\n", false, false},
        BlockCase{"NoSizeLine", sha_line() + "X-Tolm-Flags:\r\n", false, false},
        BlockCase{"SizeLineWithoutLineFeed", sha_line() + "X-Tolm-Size: 3", false, false},
        BlockCase{"NoLineFeedAtAll", "X-Tolm-Sha256: " + std::string(kDigest), false, false},
        BlockCase{"UnknownHeaderIgnored", sha_line() + "X-Tolm-Extra: 1\r\nX-Tolm-Size: 3\r\n", true, true},
        BlockCase{"LineWithoutColon", sha_line() + "no colon here\r\nX-Tolm-Size: 3\r\n", true, false},
        BlockCase{"UidWithPlus", sha_line() + "X-Tolm-Uid: +7\r\nX-Tolm-Size: 3\r\n", true, true},
        BlockCase{"UidTooLarge", sha_line() + "X-Tolm-Uid: 4294967296\r\nX-Tolm-Size: 3\r\n", true, false},
        BlockCase{"BadLabels", sha_line() + "X-Tolm-Labels: [\"a\",]\r\nX-Tolm-Size: 3\r\n", true, false},
        BlockCase{"BadEncodedFolder", sha_line() + "X-Tolm-Folder: =?UTF-8?Q?abc?=\r\nX-Tolm-Size: 3\r\n", true, false},
        BlockCase{"NotUtf8", sha_line() + "X-Tolm-Folder: \xFF\r\nX-Tolm-Size: 3\r\n", true, false}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// A repeated header replaces the earlier value, so the uid is 9 and not 7, whereas a line that
// starts with a blank continues the flags above it. The uidvalidity is the largest 32-bit value.
TEST(ArchiveRecord, FullReaderTakesFieldsAndLaterLinesWin) {
  std::string block = sha_line() +
                      "X-Tolm-Flags: \\Seen\r\n \\Flagged\r\n"
                      "X-Tolm-Uid: +7\r\nX-Tolm-Uid: 9\r\n"
                      "X-Tolm-Uidvalidity: 4294967295\r\n"
                      "X-Tolm-Folder: Sent\r\n"
                      "X-Tolm-Size: 3\r\nabc";
  auto fields = headers::parse_full(block);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->flags, (std::vector<std::string>{"\\Seen", "\\Flagged"}));
  EXPECT_EQ(fields->uid, 9u);
  EXPECT_EQ(fields->uidvalidity, 4294967295u);
  EXPECT_EQ(fields->folder, "Sent");
  EXPECT_EQ(fields->size, 3u);
  EXPECT_EQ(tolm::store::sha256_hex(fields->sha256), kDigest);
  EXPECT_FALSE(fields->labels);

  auto summary = headers::parse(block);
  ASSERT_TRUE(summary);
  // The block ends right after the size line's line feed, with no blank line before the message.
  EXPECT_EQ(block.substr(summary->block_length), "abc");
}

struct JsonCase {
  std::string text;
  std::optional<std::vector<std::string>> expected;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class LabelArray : public testing::TestWithParam<JsonCase> {};

TEST_P(LabelArray, ParsesOrRejects) { EXPECT_EQ(headers::parse_json_strings(GetParam().text), GetParam().expected); }

using Strings = std::vector<std::string>;
// Blanks around brackets, strings and commas are skipped, but text after the closing bracket is
// refused, as are trailing and leading commas. A raw tab inside a string is taken although strict
// JSON wants it escaped. Each half of a surrogate pair is refused by itself, because it has no
// UTF-8 form.
INSTANTIATE_TEST_SUITE_P(
    Arrays, LabelArray,
    testing::Values(JsonCase{"[]", Strings{}}, JsonCase{" [ ] ", Strings{}}, JsonCase{R"(["a"])", Strings{"a"}},
                    JsonCase{R"([ "a" , "b" ])", Strings{"a", "b"}},
                    JsonCase{R"(["\"\/\\\b\f\n\r\t"])", Strings{"\"/\\\b\f\n\r\t"}},
                    JsonCase{R"(["\u00E9\u00e9"])", Strings{"\xC3\xA9\xC3\xA9"}},
                    JsonCase{R"(["\ud83d\udce7"])", Strings{"\xF0\x9F\x93\xA7"}},
                    JsonCase{"[\"tab\tinside\"]", Strings{"tab\tinside"}}, JsonCase{R"(["\ud83d"])", std::nullopt},
                    JsonCase{R"(["\udce7"])", std::nullopt}, JsonCase{R"(["\ud83dx"])", std::nullopt},
                    JsonCase{R"(["\x"])", std::nullopt}, JsonCase{R"(["\u12"])", std::nullopt},
                    JsonCase{R"(["a" "b"])", std::nullopt}, JsonCase{R"(["a",])", std::nullopt},
                    JsonCase{R"(["a)", std::nullopt}, JsonCase{R"(["a"] x)", std::nullopt},
                    JsonCase{"", std::nullopt}, JsonCase{R"([,"a"])", std::nullopt}, JsonCase{"[", std::nullopt}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

struct Rfc2047Case {
  std::string text;
  std::optional<std::string> expected;
};

void PrintTo(const Rfc2047Case& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class EncodedWords : public testing::TestWithParam<Rfc2047Case> {};

TEST_P(EncodedWords, DecodeOrReject) { EXPECT_EQ(headers::decode_rfc2047(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Words, EncodedWords,
    testing::Values(Rfc2047Case{"=?UTF-8?B?SU5CT1g=?=", "INBOX"}, Rfc2047Case{"=?UTF-8?B?SU5C?= =?UTF-8?B?T1g=?=", "INBOX"},
                    Rfc2047Case{"=?UTF-8?B?w6k=?=", "\xC3\xA9"},
                    Rfc2047Case{"=?UTF-8?B?ww==?= =?UTF-8?B?qQ==?=", "\xC3\xA9"},  // a character across two words
                    Rfc2047Case{"=?UTF-8?B?" "?=", ""}, Rfc2047Case{"=?utf-8?B?SU5CT1g=?=", std::nullopt},
                    Rfc2047Case{"=?UTF-8?Q?SU5CT1g=?=", std::nullopt}, Rfc2047Case{"=?UTF-8?B?SU5CT1?=", std::nullopt},
                    Rfc2047Case{"=?UTF-8?B?S===?=", std::nullopt}, Rfc2047Case{"=?UTF-8?B?S*5C?=", std::nullopt},
                    Rfc2047Case{"=?UTF-8?B?ww==?=", std::nullopt},  // half a character
                    Rfc2047Case{"plain =?UTF-8?B?SU5C?=", std::nullopt}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// Reads the first four characters and ignores what follows, so a caller can pass the rest of its
// text. Fewer than four, or a non-digit among them, gives nothing.
TEST(ArchiveRecord, Hex4ReadsEitherCase) {
  EXPECT_EQ(headers::hex4("00e9"), 0xE9u);
  EXPECT_EQ(headers::hex4("FFFFzz"), 0xFFFFu);
  EXPECT_EQ(headers::hex4("12g4"), std::nullopt);
  EXPECT_EQ(headers::hex4("123"), std::nullopt);
}

struct DecodeFailureCase {
  const char* name;
  std::string record;
  mboxrd::DecodeFailure failure;
};

// The message has 17 bytes and its stored body 18, the terminator included; the damaged records
// below are cut from or added to this one.
std::string good_record() {
  return mboxrd::record(kDate, header_for("Subject: x\n\nbody\n"), "Subject: x\n\nbody\n");
}

class RecordDecodeFailure : public testing::TestWithParam<DecodeFailureCase> {};

TEST_P(RecordDecodeFailure, ReportsTheFailureKind) {
  std::string buffer = GetParam().record;
  auto decoded = mboxrd::decode_in_place(buffer);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), GetParam().failure);
}

// The kinds follow the order of the record: separator line, then block, then size. Dropping the
// last byte leaves all 17 message bytes in place and is still a mismatch, since the terminator is
// missing. One byte too many is refused as well, so a buffer must hold exactly one record.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordDecodeFailure,
    testing::Values(
        DecodeFailureCase{"Empty", "", mboxrd::DecodeFailure::NoFromSeparator},
        DecodeFailureCase{"NoFrom", "X" + good_record().substr(1), mboxrd::DecodeFailure::NoFromSeparator},
        DecodeFailureCase{"NoLineFeed", "From MAILER-DAEMON", mboxrd::DecodeFailure::NoFromSeparator},
        DecodeFailureCase{"BadBlock", "From x\nX-Tolm-Size: 1\n\n", mboxrd::DecodeFailure::BadHeaderBlock},
        DecodeFailureCase{"BodyCutShort", good_record().substr(0, good_record().size() - 3),
                          mboxrd::DecodeFailure::SizeMismatch},
        DecodeFailureCase{"TerminatorMissing", good_record().substr(0, good_record().size() - 1),
                          mboxrd::DecodeFailure::SizeMismatch},
        DecodeFailureCase{"ExtraBytes", good_record() + "x", mboxrd::DecodeFailure::SizeMismatch}),
    [](const testing::TestParamInfo<DecodeFailureCase>& info) { return info.param.name; });

}  // namespace
