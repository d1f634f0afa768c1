// Metadata extraction over small messages built here: header rendering,
// body text, charsets, the raw Message-ID scan and hostile input.
#include "core/meta/metadata.h"
#include "core/meta/mime_message.h"
#include "core/meta/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolm::meta::extract;
using tolm::meta::Metadata;

// The UTF-8 bytes of U+FFFD, expected wherever a byte cannot be decoded in its charset. As a plain
// char pointer it cannot be added to a literal, so the cases below wrap one operand in std::string
// first.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Adds the line end that makes the empty line after the headers, so headers has to end with its
// own: "Subject: s\n" becomes "Subject: s\n\n". Without it the body would start on the next header
// line.
std::string with_body(const std::string& headers, const std::string& body) {
  return headers + "\n" + body;
}

TEST(Metadata, SubjectOfBlanksAndTabsIsAbsent) {
  auto record = extract("Subject:  \t  \nFrom: a@example.org\n\nbody\n");
  EXPECT_FALSE(record.subject.has_value());
}

// Tabs and blanks in a run count alike: the tab and three blanks between the words become one
// blank, and those at the ends go.
TEST(Metadata, SubjectWhitespaceCollapses) {
  auto record = extract("Subject:   two\t   words   \n\nbody\n");
  EXPECT_EQ(record.subject, "two words");
}

// A repeated Subject or From is replaced by the later line. The raw Message-ID scan further down
// goes the other way and keeps the first, while repeated To lines are joined.
TEST(Metadata, LastSubjectAndLastFromWin) {
  auto record = extract(
      "From: First <first@example.org>\nFrom: Second <second@example.org>\n"
      "Subject: old\nSubject: new\n\nbody\n");
  EXPECT_EQ(record.subject, "new");
  EXPECT_EQ(record.from_addr, "Second <second@example.org>");
}

// headers must end with a line end and leave out the Subject, because the test appends the
// subject, the empty line and a body. std::nullopt means that the record must hold no value there.
struct AddressCase {
  const char* label;
  std::string headers;
  std::optional<std::string> from;
  std::optional<std::string> to;
};

class AddressRendering : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRendering, RendersAsListed) {
  const auto& c = GetParam();
  auto record = extract(c.headers + "Subject: s\n\nbody\n");
  EXPECT_EQ(record.from_addr, c.from);
  EXPECT_EQ(record.to_addrs, c.to);
}

// Quotes come back only where the display name needs them: a comma or a quote does, a colon, an at
// sign or parentheses do not. A name equal to the address apart from letter case is dropped.
// Recipients are ordered by field, so a Cc written above two To lines still comes last. The label
// becomes part of the test's name and has to be unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRendering,
    ::testing::Values(
        AddressCase{"name_with_comma_is_quoted", "From: \"Doe, Jane\" <jane@example.org>\n",
                    "\"Doe, Jane\" <jane@example.org>", std::nullopt},
        AddressCase{"name_with_quote_is_escaped", "From: \"say \\\"hi\\\";\" <a@example.org>\n",
                    "\"say \\\"hi\\\";\" <a@example.org>", std::nullopt},
        AddressCase{"name_equal_to_address_renders_address",
                    "From: \"JANE@example.org\" <jane@example.org>\n", "jane@example.org",
                    std::nullopt},
        AddressCase{"colon_and_at_do_not_quote", "From: \"a@b (x)\" <c@example.org>\n",
                    "a@b (x) <c@example.org>", std::nullopt},
        AddressCase{"to_then_cc_joined", "To: a@example.org, b@example.org\nCc: c@example.org\n",
                    std::nullopt, "a@example.org, b@example.org, c@example.org"},
        AddressCase{"every_to_then_every_cc",
                    "Cc: c@example.org\nTo: a@example.org\nTo: b@example.org\n", std::nullopt,
                    "a@example.org, b@example.org, c@example.org"},
        AddressCase{"group_members_count", "To: team: a@example.org, b@example.org;\n",
                    std::nullopt, "a@example.org, b@example.org"},
        AddressCase{"empty_entry_leaves_no_separator", "To: a@example.org, \"\" <>\n",
                    std::nullopt, "a@example.org"},
        AddressCase{"encoded_display_name",
                    "From: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\n",
                    "J\xC3\xBCrgen <j@example.org>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Metadata, BodyTextIsCutAtItsLimitOnACharacterBoundary) {
  std::string word(70'000, 'x');
  auto record = extract(with_body("Subject: s\n", word + "\n"));
  ASSERT_TRUE(record.body_text.has_value());
  EXPECT_EQ(record.body_text->size(), 65'536u);

  // 65,535 ASCII bytes, then a two-byte letter that cannot fit whole.
  std::string multibyte = std::string(65'535, 'y') + "\xC3\xA9" + "zzz";
  auto cut = extract(with_body("Content-Type: text/plain; charset=utf-8\n", multibyte));
  ASSERT_TRUE(cut.body_text.has_value());
  // Byte 65,536 would be C3, the first half of the letter. The whole letter goes, the text ends
  // one byte below the limit, and the z letters are not pulled up into the free byte.
  EXPECT_EQ(cut.body_text->size(), 65'535u);
}

TEST(Metadata, TwoTextBodyPartsJoinWithOneBlank) {
  auto record = extract(
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nfirst\n"
      "--b\nContent-Type: text/plain\n\nsecond\n"
      "--b--\n");
  EXPECT_EQ(record.body_text, "first second");
  EXPECT_FALSE(record.has_attachments);
}

// The contents of title, style and script leave no trace, &eacute; becomes the bytes C3 A9 and
// &nbsp; an ordinary blank. Block elements separate words, so "menu" and "next" do not run
// together although the source has no blank between them.
TEST(Metadata, HtmlOnlyBodyIsConvertedToText) {
  auto record = extract(
      "Content-Type: text/html; charset=utf-8\n\n"
      "<html><head><title>t</title><style>p{color:red}</style></head>"
      "<body><p>Caf&eacute;&nbsp;menu</p><script>alert(1)</script><div>next</div></body></html>");
  EXPECT_EQ(record.body_text, "Caf\xC3\xA9 menu next");
}

// The parts of an alternative are versions of one text; joining them as in multipart/mixed would
// record the same content twice.
TEST(Metadata, AlternativeUsesThePlainPart) {
  auto record = extract(
      "Content-Type: multipart/alternative; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nplain words\n"
      "--b\nContent-Type: text/html\n\n<p>html words</p>\n"
      "--b--\n");
  EXPECT_EQ(record.body_text, "plain words");
}

struct CharsetCase {
  const char* label;
  std::string message;
  std::optional<std::string> subject;
  std::optional<std::string> body;
};

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, DecodeToTheExpectedText) {
  const auto& c = GetParam();
  auto record = extract(c.message);
  EXPECT_EQ(record.subject, c.subject);
  EXPECT_EQ(record.body_text, c.body);
}

// An 8-bit byte without a declared charset is read as windows-1252 only where it stands raw: EF in
// a plain body gives ï, but written as =EF in quoted-printable it gives the replacement character.
// Under a declared utf-8 each bad byte gets its own, so FF FE gives two. Encoded words of one
// charset are joined as bytes before decoding; C3 and A9 taken word by word would give two
// replacements instead of é.
INSTANTIATE_TEST_SUITE_P(
    Cases, Charsets,
    ::testing::Values(
        CharsetCase{"raw_windows_1252_subject", "Subject: caf\xE9 \x93quoted\x94\n\nbody\n",
                    "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D", "body"},
        CharsetCase{"undeclared_8bit_body_reads_as_windows_1252",
                    "Subject: s\nContent-Type: text/plain\n\nna\xEFve \x80 5\n", "s",
                    "na\xC3\xAFve \xE2\x82\xAC 5"},
        CharsetCase{"undeclared_8bit_quoted_printable_keeps_replacement",
                    "Subject: s\nContent-Type: text/plain\nContent-Transfer-Encoding: "
                    "quoted-printable\n\nna=EFve\n",
                    "s", std::string("na") + kReplacement + "ve"},
        CharsetCase{"undeclared_8bit_base64_keeps_replacement",
                    "Subject: s\nContent-Transfer-Encoding: base64\n\nbu92ZQ==\n", "s",
                    std::string("n") + kReplacement + "ve"},
        CharsetCase{"declared_utf8_with_invalid_bytes",
                    "Subject: s\nContent-Type: text/plain; charset=utf-8\n\nok \xFF\xFE end\n",
                    "s", std::string("ok ") + kReplacement + kReplacement + " end"},
        CharsetCase{"iso_8859_2_body",
                    "Subject: s\nContent-Type: text/plain; charset=ISO-8859-2\n\n\xB3\xF3\xBF\xEA\n",
                    "s", "\xC5\x82\xC3\xB3\xC5\xBC\xC4\x99"},
        CharsetCase{"iso_8859_15_body_has_euro",
                    "Subject: s\nContent-Type: text/plain; charset=iso-8859-15\n\n\xA4 5\n", "s",
                    "\xE2\x82\xAC 5"},
        CharsetCase{"iso_2022_jp_body_and_subject",
                    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n"
                    "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1B$BF|K\\8l\x1B(B\n",
                    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        CharsetCase{"rfc2047_words_join_and_split_characters",
                    // "é" is split between two encoded words of one charset.
                    "Subject: =?utf-8?q?caf=C3?= =?utf-8?q?=A9?= =?iso-8859-1?q?=E0_la?= carte\n\nb\n",
                    "caf\xC3\xA9\xC3\xA0 la carte", "b"},
        CharsetCase{"rfc2047_invalid_utf8_gives_replacement",
                    "Subject: =?utf-8?b?/w==?= x\n\nb\n", std::string(kReplacement) + " x", "b"}),
    [](const auto& info) { return std::string(info.param.label); });

// The names hold raw bytes instead of encoded words. E9 and EB are not valid UTF-8 here, so they
// are read as windows-1252 and come out as C3 A9 and C3 AB, in From and To alike.
TEST(Metadata, RawWindows1252FromNameIsRepaired) {
  auto record = extract("From: Ren\xE9 <rene@example.org>\nTo: Zo\xEB <zoe@example.org>\n\nb\n");
  EXPECT_EQ(record.from_addr, "Ren\xC3\xA9 <rene@example.org>");
  EXPECT_EQ(record.to_addrs, "Zo\xC3\xAB <zoe@example.org>");
}

TEST(Metadata, MessageIdFromTheParserKeepsBracketsAndCase) {
  auto record = extract("Message-ID:  <AbC@Example.org>  \nSubject: s\n\nb\n");
  EXPECT_EQ(record.message_id, "<AbC@Example.org>");
}

struct RawIdCase {
  const char* label;
  std::string raw;
  std::optional<std::string> expected;
};

class RawMessageIdScan : public ::testing::TestWithParam<RawIdCase> {};

// Calls message_id on the bytes directly, so a failure here points at the scan and not at the rest
// of extraction.
TEST_P(RawMessageIdScan, FindsTheHeaderLine) {
  EXPECT_EQ(tolm::meta::message_id(GetParam().raw), GetParam().expected);
}

// The limit counts the brackets: 996 letters make 998 bytes and pass, 997 make 999 and give
// nothing, since a shortened id would no longer match the real one. Invalid UTF-8 gives nothing
// for the same reason. The scan ends at the empty line, so a Message-ID line in the body is not
// taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawMessageIdScan,
    ::testing::Values(
        RawIdCase{"mixed_case_name_and_blanks", "X: y\r\nmEsSaGe-Id :   <a@b.c>   \r\n\r\n",
                  "<a@b.c>"},
        RawIdCase{"no_brackets_gives_first_word", "Message-ID: abc@def trailing\n\n", "abc@def"},
        RawIdCase{"continuation_line", "Message-ID:\n <folded@x>\n\n", "<folded@x>"},
        RawIdCase{"first_line_decides", "Message-ID: <one@x>\nMessage-ID: <two@x>\n\n",
                  "<one@x>"},
        RawIdCase{"stops_at_end_of_headers", "Subject: s\n\nMessage-ID: <body@x>\n",
                  std::nullopt},
        RawIdCase{"invalid_utf8_is_absent", "Message-ID: <a\xFF@b>\n\n", std::nullopt},
        RawIdCase{"longest_allowed", "Message-ID: <" + std::string(996, 'a') + ">\n\n",
                  "<" + std::string(996, 'a') + ">"},
        RawIdCase{"too_long_is_absent", "Message-ID: <" + std::string(997, 'a') + ">\n\n",
                  std::nullopt},
        RawIdCase{"empty_value_is_absent", "Message-ID:   \n\n", std::nullopt},
        RawIdCase{"empty_input", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Metadata, EmptyInputGivesTheEmptyRecord) {
  EXPECT_EQ(extract(""), Metadata{});
}

TEST(Metadata, BytesThatAreNotAMessageKeepTheirMessageId) {
  auto record = extract("this line is no header\nMessage-ID: <kept@x>\n\nbody\n");
  // A default record with one field set, so subject, addresses and body must all stay absent
  // although a body follows the headers.
  Metadata expected;
  expected.message_id = "<kept@x>";
  EXPECT_EQ(record, expected);
  // The length is given because the first byte is NUL; built from the pointer alone, the string
  // would be empty.
  Metadata binary = extract(std::string("\x00\x01\x02\x03", 4));
  EXPECT_EQ(binary, Metadata{});
}

// A lone CR ends each line, so two in a row have to count as the empty line before the body.
// Otherwise the message would read as one long subject line.
TEST(Metadata, OldStyleCarriageReturnLineEndsParse) {
  auto record = extract("Subject: old mac\rFrom: a@example.org\r\rthe body\r");
  EXPECT_EQ(record.subject, "old mac");
  EXPECT_EQ(record.from_addr, "a@example.org");
  EXPECT_EQ(record.body_text, "the body");
}

// The signature part has a file name, yet inside multipart/signed it belongs to the envelope:
// neither the flag nor the index may show it, while the signed text is still the body.
TEST(Metadata, SignedMessageWithOnlyASignatureHasNoAttachments) {
  auto record = extract(
      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=s\n\n"
      "--s\nContent-Type: text/plain\n\nsigned text\n"
      "--s\nContent-Type: application/pgp-signature; name=signature.asc\n\nsig\n"
      "--s--\n");
  EXPECT_FALSE(record.has_attachments);
  EXPECT_EQ(record.attachments.kinds, 0u);
  EXPECT_EQ(record.body_text, "signed text");
}

// An application/octet-stream part with a file name would look like an attachment elsewhere.
// Comparing the whole index with an empty one proves that the name was not recorded either.
TEST(Metadata, EncryptedMessageHasNoAttachments) {
  auto record = extract(
      "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=e\n\n"
      "--e\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n"
      "--e\nContent-Type: application/octet-stream; name=encrypted.asc\n\n-----BEGIN PGP\n"
      "--e--\n");
  EXPECT_FALSE(record.has_attachments);
  EXPECT_EQ(record.attachments, tolm::meta::AttachmentIndex{});
}

// A field is dropped together with its folded lines; left behind, they would be read as more of
// the field before. What stays is copied byte for byte, mixed line ends included. Names match in
// any letter case, and nothing after the empty line is dropped, even a body line that looks like
// an X- field.
TEST(Metadata, ParserGetsOnlyTheFieldsTheRecordReads) {
  const std::string raw =
      "Received: from a\n\tby b\nFrom: x@example.org\nX-Mailer: m\r\nSubject: s\r\n"
      "DKIM-Signature: v=1;\r\n c=d\r\ncontent-type: text/plain\nMIME-Version: 1.0\n"
      "To: y@example.org\nCC: z@example.org\nMessage-ID: <i@x>\nDate: now\n\n"
      "body\nX-Not-A-Header: kept\n";
  std::string storage;
  EXPECT_EQ(tolm::meta::indexed_headers_only(raw, storage),
            "From: x@example.org\nSubject: s\r\ncontent-type: text/plain\nMIME-Version: 1.0\n"
            "To: y@example.org\nCC: z@example.org\nMessage-ID: <i@x>\n\nbody\nX-Not-A-Header: kept\n");
}

struct UncutCase {
  const char* label;
  std::string raw;
};

class HeadersLeftWhole : public ::testing::TestWithParam<UncutCase> {};

// One line that cannot be classified keeps the whole block, including X-A lines that would be
// dropped from an orderly one. The parser then gets the bytes unfiltered, and its own reading of a
// broken header decides.
TEST_P(HeadersLeftWhole, GoToTheParserAsTheyAre) {
  const std::string& raw = GetParam().raw;
  std::string storage;
  EXPECT_EQ(tolm::meta::indexed_headers_only(raw, storage), raw);
}

// The last two cases are orderly but have nothing to drop, or no field to keep. The NUL case
// states its length of 25, because a C string would end after "X-A: 1".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadersLeftWhole,
    ::testing::Values(UncutCase{"mbox_separator_line", "From a@b Mon Jan 1\nX-A: 1\nSubject: s\n\nbody\n"},
                      UncutCase{"line_without_colon", "X-A: 1\nnot a field\nSubject: s\n\nbody\n"},
                      UncutCase{"blank_before_colon", "X-A: 1\nSubject : s\n\nbody\n"},
                      UncutCase{"continuation_first", " folded\nX-A: 1\nSubject: s\n\nbody\n"},
                      UncutCase{"line_of_blanks", "X-A: 1\n \t\r\nSubject: s\n\nbody\n"},
                      UncutCase{"bare_carriage_return", "X-A: 1\rSubject: s\nFrom: a@b\n\nbody\n"},
                      UncutCase{"nul_byte", std::string("X-A: 1\0\nSubject: s\n\nbody\n", 25)},
                      UncutCase{"no_empty_line", "X-A: 1\nSubject: s\n"},
                      UncutCase{"nothing_to_drop", "From: a@b\nSubject: s\n\nbody\n"},
                      UncutCase{"nothing_to_keep", "X-A: 1\nX-B: 2\n\nbody\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Metadata, FieldsLeftOutOfTheParseChangeNothing) {
  // Ends after a complete header line, without the empty line, so that noise can go before or
  // behind it. body brings the empty line. The folded recipients would suffer first if lines were
  // cut in the wrong place.
  const std::string kept =
      "From: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\r\nTo: a@example.org,\r\n\tb@example.org\r\n"
      "Cc: c@example.org\r\nSubject: =?iso-8859-1?q?caf=E9?= plans\r\nMessage-ID: <m@example.org>\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
  const std::string body =
      "\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello there\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n";
  // Fields that would leave traces if they leaked into the record: folded lines, a raw 8-bit byte,
  // and an address in Reply-To.
  const std::string noise =
      "Received: from mx (mx [192.0.2.1])\r\n\tby mail; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
      "DKIM-Signature: v=1; a=rsa-sha256;\r\n\tb=abc\r\nList-Id: <l.example.org>\r\n"
      "X-Raw: caf\xE9\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\nReply-To: r@example.org\r\n";
  // Checking this reference first keeps the two comparisons below from passing on equally empty
  // records.
  const Metadata plain = extract(kept + body);
  EXPECT_EQ(plain.subject, "caf\xC3\xA9 plans");
  EXPECT_EQ(plain.to_addrs, "a@example.org, b@example.org, c@example.org");
  EXPECT_EQ(plain.attachments.names, "r.pdf");
  // Here the first lines of the block have to go; in the next check it is the last ones, right
  // against the empty line that must survive.
  EXPECT_EQ(extract(noise + kept + body), plain);
  EXPECT_EQ(extract(kept + noise + body), plain);
}

TEST(Metadata, MegabyteHeaderIsBounded) {
  std::string subject = "Subject: ";
  for (int i = 0; i < 1024 * 1024 / 8; ++i) subject += "abcdefg ";
  auto record = extract(subject + "\nFrom: a@example.org\n\nbody text\n");
  ASSERT_TRUE(record.subject.has_value());
  EXPECT_LE(record.subject->size(), tolm::meta::kHeaderTextLimit);
  // The text repeats every eight bytes, so a cut that only tidies its end loses less than one
  // repeat. The upper bound alone would also accept a subject that is far too short.
  EXPECT_GT(record.subject->size(), tolm::meta::kHeaderTextLimit - 8);
  EXPECT_EQ(record.from_addr, "a@example.org");
  EXPECT_EQ(record.body_text, "body text");
}

// A Content-Type that breaks the syntax is read leniently: the type and
// subtype from the tokens it starts with, the charset wherever it is
// written, and anything unusable as text/plain.
struct ContentTypeCase {
  const char* label;
  const char* value;
  // Listed as type, subtype, charset. Type and subtype come back in lower case, the charset as
  // written.
  tolm::meta::LenientContentType expected;
};

class LenientContentTypes : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(LenientContentTypes, ReadAsMailReadersDo) {
  EXPECT_EQ(tolm::meta::read_content_type(GetParam().value), GetParam().expected);
}

// A known type without a subtype is kept, while an unknown word falls back to text/plain. The
// charset is found even behind an unusable type, as in the @@@ case, but only under its whole
// name: xcharset does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientContentTypes,
    ::testing::Values(
        ContentTypeCase{"well_formed", "text/plain; charset=utf-8", {"text", "plain", "utf-8"}},
        ContentTypeCase{"semicolon_missing", "TEXT/PLAIN charset=US-ASCII", {"text", "plain", "US-ASCII"}},
        ContentTypeCase{"quoted_charset_without_semicolon", "text/html  CHARSET = \"iso-8859-2\"",
                        {"text", "html", "iso-8859-2"}},
        ContentTypeCase{"spaces_around_the_slash", " text / plain ;format=flowed", {"text", "plain", std::nullopt}},
        ContentTypeCase{"other_parameter_named_like_charset", "text/plain; xcharset=koi8-r", {"text", "plain", std::nullopt}},
        ContentTypeCase{"known_type_without_subtype", "Image charset=x", {"image", std::nullopt, "x"}},
        ContentTypeCase{"unknown_type_without_subtype", "what is this", {"text", "plain", std::nullopt}},
        ContentTypeCase{"no_type", "/plain; charset=utf-8", {"text", "plain", "utf-8"}},
        ContentTypeCase{"empty", "", {"text", "plain", std::nullopt}},
        ContentTypeCase{"garbage", "@@@ charset=windows-1252", {"text", "plain", "windows-1252"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Metadata, ContentTypeWithoutSemicolonIsTheBodyInItsCharset) {
  // "łóżę" in ISO-8859-2; read as windows-1252 it would be other letters.
  auto record = extract("Subject: s\nContent-Type: TEXT/PLAIN charset=ISO-8859-2\n\n\xB3\xF3\xBF\xEA words\n");
  // B3 becomes C5 82 only if the charset was found without its semicolon; in windows-1252 it is a
  // superscript three.
  EXPECT_EQ(record.body_text, "\xC5\x82\xC3\xB3\xC5\xBC\xC4\x99 words");
  EXPECT_FALSE(record.has_attachments);
  EXPECT_EQ(record.attachments, tolm::meta::AttachmentIndex{});
  auto unusable = extract("Subject: s\nContent-Type: what is this\n\nplain words\n");
  EXPECT_EQ(unusable.body_text, "plain words");
  EXPECT_FALSE(unusable.has_attachments);
}

TEST(Metadata, FiftyLevelNestingReachesTheInnermostText) {
  std::string raw = "Content-Type: multipart/mixed; boundary=b0\n\n";
  // Each level is opened by the delimiter of the one around it and declares the next: round 1
  // writes --b0 and declares b1, round 49 writes --b48 and declares b49.
  for (int i = 1; i < 50; ++i) {
    raw += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
           std::to_string(i) + "\n\n";
  }
  raw += "--b49\nContent-Type: text/plain\n\ninnermost\n";
  // Closes from the inside out, b49 first and b0 last; an outer delimiter met earlier would end
  // the levels inside it.
  for (int i = 49; i >= 0; --i) raw += "--b" + std::to_string(i) + "--\n";
  EXPECT_EQ(extract(raw).body_text, "innermost");
}

TEST(Metadata, HostileStructuresFinish) {
  // Boundary declared but never used, and a closing delimiter without an opening.
  auto unused = extract(
      "Content-Type: multipart/mixed; boundary=\"never\"\n\n--other\n\ntext\n--never--\n");
  // What text comes of such a body is left open; the call has to return and must not make up an
  // attachment.
  EXPECT_FALSE(unused.has_attachments);
  // Empty boundary parameter.
  auto empty = extract("Content-Type: multipart/mixed; boundary=\"\"\nSubject: e\n\n--\n\nx\n");
  EXPECT_EQ(empty.subject, "e");
  // Thousands of nested levels past what mail ever uses.
  std::string deep = "Subject: deep\nContent-Type: multipart/mixed; boundary=b0\n\n";
  // No level is ever closed, so the input ends with all of them still open.
  for (int i = 1; i < 5000; ++i) {
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i) + "\n\n";
  }
  EXPECT_EQ(extract(deep).subject, "deep");
  // Thousands of nested multiparts without a boundary, each read again.
  std::string unsplit = "Subject: unsplit\nContent-Type: multipart/mixed\n\n";
  for (int i = 1; i < 5000; ++i) unsplit += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed\n\n";
  EXPECT_EQ(extract(unsplit).subject, "unsplit");
}

// The index reads the text of a multipart whose boundary lacks its ";" or
// is missing, as the preview shows it.
TEST(Metadata, UnsplitMultipartsKeepTheirTextAndAttachments) {
  // The value is malformed, yet the parts must still be told apart, as only the plain one is
  // expected.
  auto semicolon = extract(
      "Subject: s\nContent-Type: multipart/alternative boundary=\"alt1\"\n\n--alt1\nContent-Type: text/plain\n\n"
      "hello plain\n--alt1\nContent-Type: text/html\n\n<p>hello html</p>\n--alt1--\n");
  EXPECT_EQ(semicolon.body_text, "hello plain");
  // Nothing declares zzz, so the delimiter has to be recognised from the body itself, for the text
  // and for the attachment after it.
  auto missing = extract(
      "Subject: s\nContent-Type: multipart/mixed\n\n--zzz\nContent-Type: text/plain\n\nthe letter\n--zzz\n"
      "Content-Type: application/pdf; name=report.pdf\n\nPDF\n--zzz--\n");
  EXPECT_EQ(missing.body_text, "the letter");
  EXPECT_TRUE(missing.has_attachments);
  EXPECT_EQ(missing.attachments.names, "report.pdf");
}

}  // namespace

// What the sender's name or the subject holds must not hide the rest of the
// field: a NUL byte in a header line cut the field there (the parser reads
// C strings), and an address with a raw 8-bit byte in it threw the whole
// From away.
TEST(Metadata, HeaderFieldsWithANulOrA8BitByteKeepWhatCanBeRead) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string raw;
    std::optional<std::string> from;
    std::optional<std::string> subject;
  };
  // The s suffix gives each literal its full length; as a C string it would end at the NUL. A NUL
  // inside text becomes a blank, and one before the name leaves nothing behind. FF in the address
  // is read as windows-1252 and becomes C3 BF. A name that looks like an address keeps its quotes,
  // so it cannot be mistaken for the real one.
  const Case cases[] = {
      {"a NUL in the subject", "From: Ann <ann@example.org>\nSubject: Hel\0lo there\n\nb\n"s,
       "Ann <ann@example.org>", "Hel lo there"},
      {"a NUL in the sender's name", "From: An\0n <ann@example.org>\nSubject: x\n\nb\n"s, "An n <ann@example.org>",
       "x"},
      {"a NUL before the name", "Subject: x\nFrom: \0Ann <ann@example.org>\n\nb\n"s, "Ann <ann@example.org>", "x"},
      {"a raw 8-bit byte in the address", "From: Ann <ann\xff@example.org>\nSubject: x\n\nb\n"s,
       "Ann <ann\xc3\xbf@example.org>", "x"},
      {"a name that starts with an angle bracket", "From: \"<boss@bank.example>\" <mallory@evil.example>\n\nb\n"s,
       "\"<boss@bank.example>\" <mallory@evil.example>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = extract(c.raw);
    EXPECT_EQ(record.from_addr, c.from) << c.label;
    EXPECT_EQ(record.subject, c.subject) << c.label;
  }
}
