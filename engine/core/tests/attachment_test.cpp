// Attachment kinds, the kind words of search, and the attachment index of
// small messages built here (inline images, name limits, encoded names).
#include "core/meta/attachment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolm::meta::AttachmentKind;
using tolm::meta::attachment::attachment_kind;

// One row of the kind table. `expected` is the single kind bit, or 0 for a part that gets no kind.
// `content_type` is given as it stands in a header, so it may hold capitals and parameters. A
// `name` of nullopt means the part has no name, which is not the same as a name without a dot.
struct KindCase {
  const char* label;
  std::string content_type;
  std::optional<std::string> name;
  std::uint32_t expected;
};

class KindOfAttachment : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindOfAttachment, Classifies) {
  const auto& c = GetParam();
  std::optional<std::string_view> name;
  // The optional string is turned into an optional view by hand. The view points into the test
  // parameter, which outlives the call below.
  if (c.name) name = *c.name;
  EXPECT_EQ(attachment_kind(c.content_type, name), c.expected);
}

// The type decides first, and the name counts where the type is generic or empty. So
// image/x-unknown with "file.pdf" gives 2, not 1, while "Report.XLSX " as octet-stream gives 8 in
// spite of its capitals and trailing blank. A .p7s name gives 0 under octet-stream, but 1024 under
// a type of its own. The labels become part of the test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KindOfAttachment,
    ::testing::Values(
        KindCase{"pdf_in_capitals_with_parameter", "APPLICATION/PDF; name=\"x\"", std::nullopt, 1},
        KindCase{"octet_stream_xlsx_capitals_trailing_blank", "application/octet-stream",
                 "Report.XLSX ", 8},
        KindCase{"octet_stream_without_name", "application/octet-stream", std::nullopt, 1024},
        KindCase{"text_plain_without_name", "text/plain", std::nullopt, 4},
        KindCase{"text_html_without_name", "text/html", std::nullopt, 1024},
        KindCase{"wordprocessing_with_suffix",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                 std::nullopt, 4},
        KindCase{"excel_macro_enabled", "application/vnd.ms-excel.sheet.macroEnabled.12",
                 std::nullopt, 8},
        KindCase{"powerpoint", "application/vnd.ms-powerpoint", std::nullopt, 16},
        KindCase{"attached_message", "message/rfc822", std::nullopt, 512},
        KindCase{"delivery_status_is_none", "message/delivery-status", std::nullopt, 0},
        KindCase{"p7s_generic_is_none", "application/octet-stream", "smime.p7s", 0},
        KindCase{"p7s_specific_is_other", "application/x-whatever", "smime.p7s", 1024},
        KindCase{"image_any_subtype", "image/x-unknown", "file.pdf", 2},
        KindCase{"zip_type", "application/x-zip-compressed", std::nullopt, 32},
        KindCase{"calendar_type", "text/calendar; method=REQUEST", std::nullopt, 64},
        KindCase{"extension_audio", "application/octet-stream", "song.FLAC", 128},
        KindCase{"extension_video", "", "clip.mov", 256},
        KindCase{"extension_eml", "application/octet-stream", "fwd.eml", 512},
        KindCase{"unknown_extension", "application/octet-stream", "data.xyz", 1024},
        KindCase{"name_without_dot_text_plain", "text/plain", "README", 4},
        KindCase{"csv_text", "text/csv", std::nullopt, 8},
        KindCase{"signature_type_is_none", "application/pgp-signature", "sig.asc", 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AttachmentKindWords, AcceptsEachWordInAnyCase) {
  // Eleven words map to eleven separate bits, 1 to 1024, so kinds can be joined with OR in one
  // mask. The mixed capitals show that case is ignored.
  const std::pair<const char*, std::uint32_t> words[] = {
      {"PDF", 1},        {"Image", 2},    {"document", 4}, {"SpreadSheet", 8},
      {"presentation", 16}, {"ARCHIVE", 32}, {"calendar", 64}, {"audio", 128},
      {"Video", 256},    {"message", 512}, {"other", 1024}};
  for (const auto& [word, bit] : words) EXPECT_EQ(AttachmentKind::from_name(word), bit) << word;
}

// 0 stands for "no such kind", which no real word maps to. The match is on the whole word:
// "images" and "imagen" fail although they begin with "image", and "pdf " fails because blanks are
// not trimmed.
TEST(AttachmentKindWords, RejectsOtherWords) {
  for (const char* word : {"", "pdfs", "images", "doc", "photo", "pdf ", "imagen"}) {
    EXPECT_EQ(AttachmentKind::from_name(word), 0u) << word;
  }
}

// Puts `parts` behind a plain text body. Each part must bring its own "--b" line and end in a
// newline, or the closing "--b--" would not start a line. The body part adds nothing to the index:
// the tests below expect no Document bit, although text/plain without a name classifies as 4.
std::string mixed(const std::string& parts) {
  return "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
         "--b\nContent-Type: text/plain\n\nbody\n" +
         parts + "--b--\n";
}

// `headers` must end in a newline, as the "\n" added here then makes the blank line that closes
// the header block. `body` needs one too, so that the next delimiter starts on its own line.
std::string file_part(const std::string& headers, const std::string& body = "data\n") {
  return "--b\n" + headers + "\n" + body;
}

// References and Content-IDs differ in spelling here and must still meet: "CID:Logo%40Example"
// matches "< logo@example >" once %40 is decoded, the blanks are dropped and case is ignored, and
// "cid:pic2" matches "<PIC2>".
TEST(AttachmentIndex, InlineImagesReferencedByTheHtmlAreNotListed) {
  std::string raw =
      "Content-Type: multipart/related; boundary=b\n\n"
      "--b\nContent-Type: text/html\n\n<img src=\"CID:Logo%40Example\"><img src='cid:pic2'>\n"
      "--b\nContent-Type: image/png\nContent-ID: < logo@example >\n"
      "Content-Disposition: inline; filename=logo.png\n\nPNG\n"
      "--b\nContent-Type: image/gif; name=pic2.gif\nContent-ID: <PIC2>\n\nGIF\n"
      "--b--\n";
  auto record = tolm::meta::extract(raw);
  // The flag and the index answer different questions: the message still counts as having
  // attachments, while the index of names and kinds stays empty.
  EXPECT_TRUE(record.has_attachments);
  EXPECT_EQ(record.attachments, tolm::meta::AttachmentIndex{});
}

// Being inline within multipart/related is not enough to leave an image out. The HTML names only
// "one", so the image with the ID "other" is listed by name and kind.
TEST(AttachmentIndex, UnreferencedImageIsListed) {
  std::string raw =
      "Content-Type: multipart/related; boundary=b\n\n"
      "--b\nContent-Type: text/html\n\n<img src=\"cid:one\">\n"
      "--b\nContent-Type: image/png\nContent-ID: <other>\n"
      "Content-Disposition: inline; filename=chart.png\n\nPNG\n"
      "--b--\n";
  auto index = tolm::meta::attachments(raw);
  EXPECT_EQ(index.names, "chart.png");
  EXPECT_EQ(index.kinds, AttachmentKind::Image);
}

// A kind can be recorded without a name. The octet-stream part has only blanks for a name and adds
// just Other, and the attached message adds just Message. The signature has kind 0, so its name
// "sig.asc" is left out as well.
TEST(AttachmentIndex, CollectsNamesAndKindsOfEveryFile) {
  auto index = tolm::meta::attachments(mixed(
      file_part("Content-Type: application/pdf\nContent-Disposition: attachment; "
                "filename=\"Q3 report.pdf\"\n") +
      file_part("Content-Type: application/octet-stream; name=\"   \"\n") +
      file_part("Content-Type: application/pgp-signature; name=sig.asc\n") +
      file_part("Content-Type: message/rfc822\n", "Subject: inner\n\ninner body\n")));
  EXPECT_EQ(index.names, "Q3 report.pdf");
  EXPECT_EQ(index.kinds, AttachmentKind::Pdf | AttachmentKind::Other | AttachmentKind::Message);
}

TEST(AttachmentIndex, NamesStopAtTheirLimitInsideTheFirstNameThatDoesNotFit) {
  std::string parts;
  for (int i = 0; i < 50; ++i) {
    // Each name is 100 equal letters and ".pdf", 104 bytes in all, and the letter shows which file
    // a name came from.
    parts += file_part("Content-Type: application/pdf\nContent-Disposition: attachment; filename=" +
                       std::string(100, static_cast<char>('a' + i % 26)) + ".pdf\n");
  }
  auto index = tolm::meta::attachments(mixed(parts));
  ASSERT_TRUE(index.names.has_value());
  // 39 names of 104 bytes and 38 blanks take 4,094 bytes; a blank and the
  // first letter of the 40th name fill the limit, and the rest is cut.
  EXPECT_EQ(index.names->size(), 4096u);
  // Offsets 4091 to 4093 end the 39th name, 4094 is the blank and 4095 the first letter of the
  // 40th. That file has i = 39, and 39 % 26 = 13 gives 'n'.
  EXPECT_EQ(index.names->substr(4091), "pdf n");
  EXPECT_EQ(index.kinds, AttachmentKind::Pdf);
}

// `headers` holds whole header lines, each with its newline, as file_part needs them. `expected`
// is the name in UTF-8, whatever charset the header used.
struct NameCase {
  const char* label;
  std::string headers;
  std::string expected;
};

class EncodedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EncodedNames, DecodeToTheName) {
  auto index = tolm::meta::attachments(mixed(file_part(GetParam().headers)));
  // `names` is optional, so a part whose name was lost altogether fails here too.
  EXPECT_EQ(index.names, GetParam().expected);
}

// The charset stated in filename*0* also holds for filename*1*, which has none of its own: %E9
// becomes C3 A9 in both pieces. A raw E9 byte before ".pdf" is not valid UTF-8 and is read as
// windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodedNames,
    ::testing::Values(
        NameCase{"rfc2231_utf8", "Content-Type: application/pdf\nContent-Disposition: attachment;"
                                 " filename*=utf-8''%E2%82%AC%20plan.pdf\n",
                 "\xE2\x82\xAC plan.pdf"},
        NameCase{"rfc2231_continuations",
                 "Content-Type: application/pdf\nContent-Disposition: attachment;\n"
                 " filename*0*=iso-8859-1''r%E9sum;\n filename*1*=%E9.pdf\n",
                 "r\xC3\xA9sum\xC3\xA9.pdf"},
        NameCase{"rfc2047_in_name", "Content-Type: application/pdf; name=\"=?utf-8?q?na=C3=AFve.pdf?=\"\n",
                 "na\xC3\xAFve.pdf"},
        NameCase{"raw_windows_1252_name",
                 "Content-Type: application/pdf\nContent-Disposition: attachment; "
                 "filename=\"caf\xE9.pdf\"\n",
                 "caf\xC3\xA9.pdf"},
        NameCase{"filename_wins_over_name",
                 "Content-Type: application/pdf; name=a.pdf\nContent-Disposition: attachment; "
                 "filename=b.pdf\n",
                 "b.pdf"}),
    [](const auto& info) { return std::string(info.param.label); });

// Input without a header gives the default index, not an error, so callers need no separate
// failure path.
TEST(AttachmentIndex, UnparseableBytesGiveNothing) {
  EXPECT_EQ(tolm::meta::attachments("no header here\n"), tolm::meta::AttachmentIndex{});
}

}  // namespace
