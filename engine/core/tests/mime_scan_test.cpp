// The plain MIME reader: its byte-level pieces, and its records against the
// full parser's on messages of every everyday shape, on the shapes it must
// leave to the full parser, and on thousands of mutations of them.
#include "core/meta/mime_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "core/meta/metadata.h"
#include "core/text/base64.h"

namespace {

using tolm::meta::Metadata;

// The message with line ends and other controls and 8-bit bytes shown.
std::string escaped(const std::string& message) {
  std::string out;
  // Unsigned, so that byte E9 prints as \xE9; a signed char would be sign-extended and print as
  // FFFFFFE9.
  for (unsigned char c : message) {
    if (c == '\n') {
      // A line end is both shown and made, which keeps the dump in the message's own lines; a CR
      // before it appears as \x0D.
      out += "\\n\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string describe(const Metadata& m) {
  std::ostringstream out;
  std::ostream* os = &out;
  // An absent value prints as (none) and an empty one as "", since the two make different records.
  auto field = [&](const char* name, const std::optional<std::string>& value) {
    *os << "\n  " << name << ": " << (value ? "\"" + *value + "\"" : std::string("(none)"));
  };
  field("message_id", m.message_id);
  field("subject", m.subject);
  field("from", m.from_addr);
  field("to", m.to_addrs);
  field("body_text", m.body_text);
  field("attachment names", m.attachments.names);
  *os << "\n  kinds: " << m.attachments.kinds << ", has_attachments: " << m.has_attachments;
  return out.str();
}

namespace scan = tolm::meta::scan;

TEST(MimeScan, SplitsAPlainHeaderBlockIntoRawValues) {
  const std::string block =
      "From: Ann <ann@example.org>\r\nSubject:  two\r\n  lines\r\nX-Empty:\r\n\r\nbody\r\n";
  std::vector<scan::Field> fields;
  std::size_t body = 0;
  // Left unset, it is filled in by the call with the kind of line end found. A value set
  // beforehand is a demand instead, as at the end of the next test.
  std::optional<bool> crlf;
  ASSERT_TRUE(scan::split_header(block, fields, body, &crlf));
  EXPECT_EQ(crlf, true);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "From");
  // raw starts right after the colon and keeps folds and the final line end, so unfolding and
  // trimming are left to plain_value and the other single-field readers.
  EXPECT_EQ(fields[0].raw, " Ann <ann@example.org>\r\n");
  EXPECT_EQ(fields[1].raw, "  two\r\n  lines\r\n");
  EXPECT_EQ(fields[2].raw, "\r\n");
  EXPECT_EQ(block.substr(body), "body\r\n");
}

TEST(MimeScan, HeaderBlocksThatAreNotPlain) {
  const std::vector<std::string> blocks = {
      "Subject: a\nno colon here\n\nbody\n",        // a line that is not a field
      "Subject: a\n \t \n\nbody\n",                 // a continuation of blanks alone
      " starts: folded\n\nbody\n",                  // a continuation first
      "Subject: a\rb\n\nbody\n",                    // a bare CR
      std::string("Subject: a\0b\n\nbody\n", 17),   // a NUL
      "Subject: a\nFrom: b\n",                      // no empty line
      "Subject : a\n\nbody\n",                      // a blank before the colon
      ": value\n\nbody\n",                          // no name
      "From a@b Mon Jan  1 00:00:00 2024\n\nbody\n", // an mbox From line
      "Subject: a\r\nFrom: b\n\nbody\n",          // line ends of both kinds
  };
  for (const auto& block : blocks) {
    // Fresh for each block, so that the kind of line end found in one cannot make the next one
    // fail.
    std::vector<scan::Field> fields;
    std::size_t body = 0;
    std::optional<bool> crlf;
    EXPECT_FALSE(scan::split_header(block, fields, body, &crlf)) << block;
  }
  // A part's header block must end its lines as the message does.
  std::vector<scan::Field> fields;
  std::size_t body = 0;
  // This LF block is otherwise plain; it is refused only because CRLF is asked for here.
  std::optional<bool> crlf = true;
  EXPECT_FALSE(scan::split_header("A: 1\n\nx\n", fields, body, &crlf));
}

TEST(MimeScan, PlainValueUnfoldsAndTrims) {
  // Only the line break of a fold is taken out. The two blanks after it stay, so two blanks
  // separate the words in the result, while those at the ends go.
  EXPECT_EQ(scan::plain_value("  <id@x>\r\n  more \r\n"), "<id@x>  more");
  // Empty is a valid result; std::nullopt is kept for values this reader does not take on, such as
  // encoded words and 8-bit text.
  EXPECT_EQ(scan::plain_value(" \r\n"), "");
  EXPECT_EQ(scan::plain_value(" =?utf-8?q?x?=\r\n"), std::nullopt);
  EXPECT_EQ(scan::plain_value(" caf\xC3\xA9\r\n"), std::nullopt);
}

TEST(MimeScan, SimpleParameters) {
  std::string value;
  std::vector<scan::Parameter> parameters;
  ASSERT_TRUE(scan::simple_parameters(
      " text/plain; CharSet=utf-8;\r\n\tname=\"my report.txt\"; format=flowed;\r\n", value, parameters));
  EXPECT_EQ(value, "text/plain");
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].name, "charset");
  EXPECT_EQ(parameters[0].value, "utf-8");
  EXPECT_EQ(parameters[1].value, "my report.txt");
  EXPECT_EQ(parameters[2].value, "flowed");

  // RFC 2231 in one piece, and a UTF-8 name in quotes.
  ASSERT_TRUE(scan::simple_parameters(" attachment; filename*=UTF-8'en'caf%C3%a9%20bar.txt\r\n", value,
                                      parameters));
  // The call replaces the three parameters left by the one before. The star is gone from the name,
  // %C3 and %a9 show that either letter case of hex is read, and the language between the single
  // quotes is dropped.
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].name, "filename");
  EXPECT_EQ(parameters[0].value, "caf\xC3\xA9 bar.txt");
  ASSERT_TRUE(scan::simple_parameters(" image/png; name=\"\xC3\x9C.png\"\r\n", value, parameters));
  EXPECT_EQ(parameters[0].value, "\xC3\x9C.png");

  // A refusal does not mean that the field is invalid. Comments, quoted pairs and folds inside
  // quotes are legal, but they are left to the full parser, as is whatever could be read in two
  // ways, such as a name given twice.
  for (const char* raw : {
           " text/plain; name*0*=utf-8''caf%C3%A9.txt\r\n",     // an RFC 2231 continuation
           " text/plain; name*=iso-8859-1''caf%E9.txt\r\n",     // another charset
           " text/plain; name*=utf-8''caf%E9.txt\r\n",          // not UTF-8
           " text/plain; name*=utf-8''caf%C\r\n",               // a broken escape
           " text/plain; name=a.txt; name*=utf-8''b.txt\r\n",   // named in both forms
           " text/plain; name=\"caf\xE9\"\r\n",                 // 8-bit, not UTF-8
           " text/pl\xC3\xA9in; name=a\r\n",                     // 8-bit outside quotes
           " text/plain; name=\"=?utf-8?q?caf=C3=A9?=\"\r\n",  // an encoded word
           " text/plain; charset=utf-8 (comment)\r\n",       // a comment
           " text/plain; name=\"a\\\"b\"\r\n",                // a quoted pair
           " text/plain; charset=a; CHARSET=b\r\n",           // named twice
           " text/plain; name=\"two\r\n lines\"\r\n",         // a fold inside quotes
           " text/plain; charset\r\n",                        // no value
           " text/plain; name=\"open\r\n",                    // an open quote
       }) {
    EXPECT_FALSE(scan::simple_parameters(raw, value, parameters)) << raw;
  }
}

TEST(MimeScan, SimpleAddresses) {
  tolm::meta::AddressList list;
  ASSERT_TRUE(scan::simple_addresses(
      " Ann  Lee <ann@example.org>, \"Doe, Jane\" <jane@example.org>,\r\n\t<x.y@sub.example.org>, b@example.org\r\n",
      list));
  ASSERT_EQ(list.size(), 4u);
  // Both blanks inside the unquoted name are kept; collapsing them is not done at this step.
  EXPECT_EQ(list[0].name, "Ann  Lee");
  EXPECT_EQ(list[0].address, "ann@example.org");
  EXPECT_EQ(list[1].name, "Doe, Jane");
  EXPECT_EQ(list[2].name, std::nullopt);
  EXPECT_EQ(list[2].address, "x.y@sub.example.org");
  EXPECT_EQ(list[3].name, std::nullopt);
  EXPECT_EQ(list[3].address, "b@example.org");

  // The blank between two encoded words vanishes, even when one is B and the other Q, so the blank
  // before L comes from the underscore in the second word.
  ASSERT_TRUE(scan::simple_addresses(
      " =?ISO-8859-1?Q?J=FCrgen_N=FA=F1ez?= <j@example.org>,\r\n =?UTF-8?B?U8O4cmVu?= =?utf-8?q?_L?="
      " <s@example.org>\r\n",
      list));
  ASSERT_EQ(list.size(), 2u);
  // The literal is split because e is a hex digit and would be read as part of the \xB1 escape.
  EXPECT_EQ(list[0].name, "J\xC3\xBCrgen N\xC3\xBA\xC3\xB1" "ez");
  EXPECT_EQ(list[1].name, "S\xC3\xB8ren L");

  // Several of these are legal mail, such as groups and comments, which this reader leaves alone.
  // Small deviations are enough to refuse as well: lower-case hex in an encoded word, or a single
  // ISO-8859-1 byte such as 80 from the C1 range.
  for (const char* raw : {
           " =?utf-8?q?J=C3=BCrgen?= Smith <j@example.org>\r\n",  // encoded and plain words
           " =?iso-8859-1?q?caf=E9=80?= <j@example.org>\r\n",     // ISO-8859-1's C1 range
           " =?utf-8?q?J=c3=bcrgen?= <j@example.org>\r\n",         // lower-case hex
           " =?utf-8?q?J=FCrgen?= <j@example.org>\r\n",            // not UTF-8
           " =?koi8-r?q?=F0=D2?= <j@example.org>\r\n",             // another charset
           " =?utf-8?q?a=0Ab?= <j@example.org>\r\n",               // a control
           " =?utf-8?b?w5xi?= <j=?x?=@example.org>\r\n",           // an encoded word in the address
           " j@example.org (J\xC3\xBCrgen)\r\n",           // a comment, 8-bit
           " team: a@example.org;\r\n",                     // a group
           " \"a b\"@example.org\r\n",                        // a quoted local part
           " Ann\r\n Lee <ann@example.org>\r\n",             // a fold inside a name
           " a@example.org, , b@example.org\r\n",           // an empty entry
           " a@xn--bcher-kva.example\r\n",                   // an IDN domain
           " Ann Lee. <a@example.org>\r\n",                  // an obsolete phrase
           " undisclosed-recipients\r\n",                    // no address
           " <a@example.org> trailing\r\n",
           " a..b@example.org\r\n",
           " \"\" <a@example.org>\r\n",
       }) {
    EXPECT_FALSE(scan::simple_addresses(raw, list)) << raw;
  }
}

TEST(MimeScan, SplitsMultipartBodies) {
  // The parts are views, so the text they point into has to live for as long as they are compared.
  std::vector<std::string_view> parts;
  const std::string body =
      "preamble\r\n--b1\r\nA: 1\r\n\r\none\r\n\r\n--b1\r\n\r\ntwo\r\n--b1x\r\nstill two\r\n--b1--\r\n"
      "--b1\r\nepilogue\r\n";
  // The third argument says that lines end in CRLF. Text before the first delimiter and after the
  // closing one belongs to no part, even where another --b1 follows. --b1x is ordinary text,
  // because the boundary does not end there.
  ASSERT_TRUE(scan::split_multipart(body, "b1", true, parts));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "A: 1\r\n\r\none\r\n");  // the line end before a delimiter belongs to it
  // The leading line end is the empty line that ends a header block, here one without fields.
  EXPECT_EQ(parts[1], "\r\ntwo\r\n--b1x\r\nstill two");

  // The one LF between the two delimiters belongs to the closing one, which leaves a part that
  // exists but is empty.
  ASSERT_TRUE(scan::split_multipart("--b\n\n--b--\n", "b", false, parts));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], "");

  // A delimiter with a trailing blank or the wrong line end refuses the whole body instead of
  // counting as text. In the last case the line end after the first delimiter is already used up,
  // so none is left to belong to the second.
  for (const char* refused : {
           "--b1\r\nA: 1\r\n\r\nno close delimiter\r\n",
           "no delimiter at all\r\n--b1--\r\n",
           "--b1 \r\nA: 1\r\n\r\nx\r\n--b1--\r\n",   // a delimiter with a trailing blank
           "--b1\r\nA: 1\r\n\r\nx\r\n--b1--x\r\n",  // a close delimiter with more after it
           "--b1\r\nA: 1\r\n\r\nx\n--b1--\r\n",      // an LF line end before a delimiter
           "--b1\nA: 1\r\n\r\nx\r\n--b1--\r\n",      // a delimiter ending in LF alone
           "--b1\r\n--b1\r\nA: 1\r\n\r\nx\r\n--b1--\r\n",  // a part without a line
       }) {
    EXPECT_FALSE(scan::split_multipart(refused, "b1", true, parts)) << refused;
  }
}

TEST(MimeScan, StrictTransferDecodings) {
  EXPECT_EQ(scan::decode_base64_strict("aGVs\r\nbG8=\r\n"), "hello");
  EXPECT_EQ(scan::decode_base64_strict("aGVsbG8h"), "hello!");
  EXPECT_EQ(scan::decode_base64_strict(""), "");
  // Seven symbols make no whole group of four. The others hold a blank, a byte outside the
  // alphabet, too much padding, or data after padding, even with line ends in between.
  for (const char* refused :
       {"aGVsbG8", "aGVs bG8=", "aG=VsbG8", "aGVsbG8===", "aGVsbG*=", "aGVs=GVsbG8h", "aGVs\r\n=\r\nVsbG8h"}) {
    EXPECT_EQ(scan::decode_base64_strict(refused), std::nullopt) << refused;
  }

  // A soft break may be = before CRLF or before LF and vanishes, but the two blanks before a real
  // line end stay.
  EXPECT_EQ(scan::decode_quoted_printable_strict("caf=C3=A9 =\r\nsoft=\nbreaks  \r\nx"),
            "caf\xC3\xA9 softbreaks  \r\nx");
  for (const char* refused : {"lower =c3=a9", "stray = sign", "ends with =", "half =4"}) {
    EXPECT_EQ(scan::decode_quoted_printable_strict(refused), std::nullopt) << refused;
  }
}

// The strict base64 decoder reads whole quanta several bytes at a time; a
// decoder that takes one byte at a time (with the scanner's own alphabet,
// which the known answers above check) is the yardstick, on encoded texts
// cut into lines anywhere (even inside a quantum), padded or not, and
// mutated with padding, blanks and bytes outside the alphabet.
std::optional<std::string> base64_byte_by_byte(std::string_view encoded) {
  std::string out;
  // Older bits are shifted out at the top, which is well defined for unsigned; only the lowest
  // ones are read.
  unsigned accumulator = 0;
  int bits = 0;
  std::size_t symbols = 0, padding = 0;
  for (char c : encoded) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding is only counted here and judged at the end, so a line end may stand between two
      // padding signs.
      ++padding;
      continue;
    }
    const int v = tolm::text::base64_digit(c);
    // Once padding has begun no further symbol may come, which also refuses two padded encodings
    // joined together.
    if (v < 0 || padding != 0) return std::nullopt;
    ++symbols;
    accumulator = (accumulator << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Two symbols give 12 bits: one byte goes out and 4 bits wait. The third makes 10, so another
    // byte goes out and 2 wait.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  // Symbols and padding must fill whole groups of four: 6 symbols need 2 signs, 7 need 1, and 5
  // would need 3, which is one too many.
  if (padding > 2 || (symbols + padding) % 4 != 0) return std::nullopt;
  if (padding != 0 && symbols % 4 + padding != 4) return std::nullopt;
  // Bits left over from a padded group are dropped whatever their value, so nonzero ones do not
  // refuse the text.
  return out;
}

TEST(MimeScan, StrictBase64AgreesWithAByteByByteDecoder) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(20261218);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::size_t accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    // A well-formed encoding of 0 to 200 bytes...
    const std::size_t length = pick(201);
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::string encoded;
    for (std::size_t i = 0; i < length; i += 3) {
      unsigned quantum = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        quantum = quantum << 8 | (i + k < length ? static_cast<unsigned char>(bytes[i + k]) : 0U);
      }
      // One byte left needs two digits, two need three and three need four; padding fills the rest
      // of the group. Missing bytes went into quantum as zeros.
      const std::size_t digits = std::min<std::size_t>(length - i, 3) + 1;
      for (std::size_t k = 0; k < 4; ++k) {
        encoded.push_back(k < digits ? kAlphabet[(quantum >> (18 - 6 * k)) & 63] : '=');
      }
    }
    // ...cut into lines of any length, with either line end.
    std::string text;
    // From 1 to 80 symbols; a length that is no multiple of four splits a group across two lines.
    const std::size_t line = 1 + pick(80);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      text.push_back(encoded[i]);
      if ((i + 1) % line == 0) text += pick(2) == 0 ? "\r\n" : "\n";
    }
    if (pick(2) == 0) text += "\r\n";
    // Half of them mutated: a byte replaced, inserted or dropped.
    const bool mutated = pick(2) == 0 && !text.empty();
    if (mutated) {
      static constexpr char kNoise[] = "=\r\n *-_.A/\x80\0";
      // sizeof also counts the NUL that ends the literal; minus one leaves that out but keeps the
      // written \0 as a possible byte.
      const char c = kNoise[pick(sizeof kNoise - 1)];
      const std::size_t at = pick(text.size());
      switch (pick(3)) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    const auto expected = base64_byte_by_byte(text);
    ASSERT_EQ(scan::decode_base64_strict(text), expected) << escaped(text);
    if (!mutated) {
      // Ties the yardstick itself to the original bytes; agreement between the two decoders alone
      // could hide a mistake they share.
      EXPECT_EQ(expected, bytes);
    }
    if (expected) ++accepted;
  }
  EXPECT_GT(accepted, 2000u);  // the comparison covered both outcomes
  EXPECT_LT(accepted, 4000u);
}

TEST(MimeScan, TokensRefuseControlsBlanksSpecialsAndEightBitBytes) {
  const std::string_view specials = "()<>@,;:\\\"/[]?=";
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    // The two bounds rule out controls, the blank, DEL and 8-bit bytes at once; the specials are
    // then taken out of what is left.
    const bool expected = c > 0x20 && c < 0x7F && specials.find(static_cast<char>(c)) == std::string_view::npos;
    EXPECT_EQ(scan::is_token(one), expected) << c;
    // The byte is also tried between two letters, where a check of the first or last byte alone
    // would miss it.
    EXPECT_EQ(scan::is_token("a" + one + "b"), expected) << c;
  }
}

// ---- the plain reader against the full parser ----

struct Shape {
  const char* label;
  std::string message;
};

// Brings together a quoted name with a comma, encoded words in both encodings, and a soft line
// break inside the plain part. The style text in the HTML part is not content.
const std::string kAlternative =
    "From: \"Doe, Jane\" <jane@example.org>\r\nTo: a@example.org, Bob <b@example.org>\r\n"
    "Cc: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\r\nSubject: =?utf-8?B?w5xiZXI=?= plans\r\n"
    "Message-ID: <alt-1@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"=_alt\"\r\n\r\n"
    "--=_alt\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "caf=C3=A9 plans for the =\r\nweek\r\n"
    "--=_alt\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "<html><body><p>caf=C3=A9 <b>plans</b></p><style>p{}</style></body></html>\r\n"
    "--=_alt--\r\n";

// The PDF has two names, and the one in Content-Disposition wins; notes.doc has only the one in
// Content-Type. The logo is named too, but it belongs to the related HTML and is no attachment.
// Text before the first delimiter and after the last is there to be skipped.
const std::string kMixed =
    "From: sender@example.org\r\nTo: a@example.org, b@example.org\r\nSubject: report\r\n"
    "Message-ID: <mixed-1@example.org>\r\n"
    "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
    "This is a multi-part message.\r\n"
    "--outer\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
    "--rel\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n"
    "<p>Caf\xE9 <img src=\"cid:logo@x\"></p>\r\n"
    "--rel\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--rel--\r\n"
    "--outer\r\nContent-Type: application/pdf; name=\"Q3 report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"Q3 summary.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
    "--outer\r\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\r\n"
    "Content-Disposition: attachment; filename=\"invite.ics\"\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
    "--outer\r\nContent-Type: application/octet-stream; name=notes.doc\r\n"
    "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n"
    "--outer--\r\nepilogue\r\n";

std::vector<Shape> plain_shapes() {
  // Each message listed here must be one that the plain reader accepts. The mutation test starts
  // from the same list, so a shape added here is mutated as well. One literal is split after \x9C
  // because the b that follows is a hex digit and would join the escape.
  return {
      {"plain_text_lf", "From: a@example.org\nSubject: hi\n\nhello there\n"},
      {"no_content_type_8bit", "From: a@example.org\r\nSubject: caf\xC3\xA9\r\n\r\ncaf\xC3\xA9 au lait\r\n"},
      {"undeclared_latin1_body", "From: a@example.org\r\nSubject: x\r\n\r\ncaf\xE9 cr\xE8me\r\n"},
      {"base64_text", "Subject: b\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n"
                      "Content-Transfer-Encoding: BASE64\r\n\r\nw6lsw6h2ZQ==\r\n"},
      {"html_only", "Subject: news\r\nContent-Type: text/html\r\n\r\n<table><tr><td>One</td><td>Two</td></tr></table>\r\n"},
      {"alternative", kAlternative},
      {"mixed_related_attachments", kMixed},
      {"inline_named_text", "Subject: n\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nfirst\r\n"
                            "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: inline; "
                            "filename=notes.txt\r\n\r\nsecond\r\n--b--\r\n"},
      {"rfc2231_file_name", "Subject: n\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n"
                            "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                            "filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n\r\n%PDF\r\n--b--\r\n"},
      {"utf8_file_name", "Subject: n\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n"
                         "Content-Type: application/pdf; name=\"\xC3\x9C" "bersicht.pdf\"\r\n\r\n%PDF\r\n--b--\r\n"},
      {"signature_part", "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                         "Content-Type: text/plain\r\n\r\nsigned\r\n--b\r\nContent-Type: application/pgp-signature\r\n"
                         "\r\n-----BEGIN PGP SIGNATURE-----\r\n--b--\r\n"},
  };
}

TEST(PlainReader, ReadsEverydayShapesAsTheFullParserDoes) {
  for (const auto& shape : plain_shapes()) {
    SCOPED_TRACE(shape.label);
    // Runs both readers on the same bytes and gives no value when the plain one declines the
    // message.
    auto readings = tolm::meta::both_readings(shape.message);
    ASSERT_TRUE(readings.has_value());
    // Compared with == and printed through describe, so that a failure shows the fields of both
    // records side by side.
    EXPECT_TRUE(readings->plain == readings->full)
        << "plain reader:" << describe(readings->plain) << "\nfull parser:" << describe(readings->full);
    EXPECT_TRUE(tolm::meta::extract(shape.message) == readings->full);
  }
  auto mixed = tolm::meta::both_readings(kMixed);
  ASSERT_TRUE(mixed.has_value());
  // The calendar part is text too, but it is attached, so its lines stay out of the body.
  EXPECT_EQ(mixed->plain.body_text, "Caf\xC3\xA9");
  EXPECT_TRUE(mixed->plain.has_attachments);
  ASSERT_TRUE(mixed->plain.attachments.names.has_value());
  EXPECT_EQ(*mixed->plain.attachments.names, "Q3 summary.pdf invite.ics notes.doc");
  EXPECT_EQ(mixed->plain.attachments.names->find("logo.png"), std::string::npos);  // shown inline
}

TEST(PlainReader, LeavesAmbiguousShapesToTheFullParser) {
  // Each shape needs a Subject, because the loop checks that extract finds one. The last check of
  // this test takes the element before the last, so the shape with the unclosed comment must keep
  // that place; new ones go further up.
  const std::vector<Shape> shapes = {
      {"attached_message", "Subject: fw\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nsee below\r\n"
                           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n--b--\r\n"},
      {"uuencode", "Subject: u\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a\r\n`\r\nend\r\n"},
      {"lower_case_hex", "Subject: q\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ncaf=c3=a9\r\n"},
      {"no_close_delimiter", "Subject: c\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ncut short\r\n"},
      {"delimiter_with_blank", "Subject: c\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b \r\n\r\nx\r\n--b--\r\n"},
      {"content_type_twice", "Subject: t\r\nContent-Type: text/plain\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"},
      {"8bit_file_name", "Subject: n\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n"
                         "Content-Type: application/pdf; name=\"r\xE9sum\xE9.pdf\"\r\n\r\n%PDF\r\n--b--\r\n"},
      {"encoded_word_name", "Subject: n\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n"
                            "Content-Type: application/pdf; name=\"=?utf-8?q?d=C3=A9j=C3=A0.pdf?=\"\r\n\r\n%PDF\r\n--b--\r\n"},
      {"multipart_without_boundary", "Subject: m\r\nContent-Type: multipart/mixed\r\n\r\nbody\r\n"},
      {"signed", "Subject: s\r\nContent-Type: multipart/signed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n"},
      {"type_without_subtype", "Subject: t\r\nContent-Type: text\r\n\r\nx\r\n"},
      {"mbox_from_line", "From a@b Sat Jan  3 01:05:34 1996\r\nSubject: m\r\n\r\nx\r\n"},
      {"unclosed_comment_in_from", "From: Ann <ann@example.org>(To: Bob <bob@example.org>\r\nSubject: c\r\n\r\nx\r\n"},
      {"group_in_to", "From: a@example.org\r\nTo: undisclosed-recipients:;\r\nSubject: g\r\n\r\nx\r\n"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    // No value means that the plain reader declined, not that its record differed.
    EXPECT_FALSE(tolm::meta::both_readings(shape.message).has_value());
    // The full parser still reads it.
    EXPECT_TRUE(tolm::meta::extract(shape.message).subject.has_value());
  }
  // GMime's message reading keeps the address before an unclosed comment,
  // where its stand-alone address parser finds none.
  EXPECT_EQ(tolm::meta::extract(shapes[shapes.size() - 2].message).from_addr, "Ann <ann@example.org>");
}

// Random byte edits of every shape: wherever the plain reader still reads the
// result, its record equals the full parser's.
TEST(PlainReader, MutationsReadAlikeOrGoToTheFullParser) {
  std::mt19937 random(20261218);
  // Mostly bytes with a meaning in MIME, such as line ends, quotes, delimiter dashes and the signs
  // of encoded words, so that an edit often changes the structure and not just the text.
  const std::string alphabet = "\r\n -=\";:/<>?_*'\\\t\xE9\xC3" "aB3-";
  std::vector<Shape> shapes = plain_shapes();
  std::size_t plain = 0;
  // 1,000 rounds over 11 shapes make 11,000 messages, each with one to four edits.
  for (int round = 0; round < 1000; ++round) {
    for (const auto& shape : shapes) {
      std::string message = shape.message;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // The position may be one past the last byte: an insertion then appends, while erasing and
        // replacing do nothing.
        const std::size_t at = random() % (message.size() + 1);
        const char c = alphabet[random() % alphabet.size()];
        switch (random() % 3) {
          case 0: message.insert(at, 1, c); break;
          case 1: if (at < message.size()) message.erase(at, 1); break;
          default: if (at < message.size()) message[at] = c; break;
        }
      }
      auto readings = tolm::meta::both_readings(message);
      // Declining a message is allowed after any edit; only a record that differs fails the test.
      if (!readings) continue;
      ++plain;
      ASSERT_TRUE(readings->plain == readings->full)
          << shape.label << " mutated:\n" << escaped(message) << "\nplain reader:" << describe(readings->plain)
          << "\nfull parser:" << describe(readings->full);
    }
  }
  // The edits leave most messages plain: the comparison above is not empty.
  EXPECT_GT(plain, 1000u);
}

}  // namespace
