// The message preview: text and HTML bodies, inline images and their
// budget, the attachment list and export, header display and the JSON.
#include "core/meta/message_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tolm::view::AttachmentInfo;
using tolm::view::InlinePart;
using tolm::view::MessageView;

// headers must end in its own newline; the one added after it makes the empty line before the
// body. The newline after the body belongs to the next delimiter, which is why the expected texts
// have none at the end. The closing "--b--" is left to the caller.
std::string part(const std::string& boundary, const std::string& headers, const std::string& body) {
  return "--" + boundary + "\n" + headers + "\n" + body + "\n";
}

// Base64 of `size` bytes, wrapped as mail does.
std::string base64_body(std::size_t size, char fill) {
  std::string encoded = tolm::view::base64_encode(std::string(size, fill));
  std::string wrapped;
  // Cuts the encoded text into lines of 76 characters; substr shortens the last one by itself.
  // Every line, the last included, ends in a newline.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\n";
  return wrapped;
}

TEST(MessageView, TextOnlyMessageHasNoHtmlAndNoInlineParts) {
  auto v = tolm::view::view(
      "Subject: hi\nContent-Type: text/plain\n\nsee cid:logo here\n  indented line\n");
  // The text passes through unchanged, with the leading spaces and the "cid:" that would be an
  // image reference in HTML.
  EXPECT_EQ(v.text, "see cid:logo here\n  indented line\n");
  EXPECT_FALSE(v.html.has_value());
  EXPECT_TRUE(v.inline_parts.empty());
  EXPECT_FALSE(v.truncated);
}

TEST(MessageView, AlternativeGivesPlainAndHtmlOnceEach) {
  auto v = tolm::view::view("Content-Type: multipart/alternative; boundary=b\n\n" +
                            part("b", "Content-Type: text/plain\n", "plain") +
                            part("b", "Content-Type: text/html\n", "<p>rich</p>") + "--b--\n");
  EXPECT_EQ(v.text, "plain");
  EXPECT_EQ(v.html, "<p>rich</p>");
}

TEST(MessageView, TwoPlainPartsJoinWithAnEmptyLine) {
  auto v = tolm::view::view("Content-Type: multipart/mixed; boundary=b\n\n" +
                            part("b", "Content-Type: text/plain\n", "one") +
                            part("b", "Content-Type: text/plain\n", "two") + "--b--\n");
  EXPECT_EQ(v.text, "one\n\ntwo");
}

// A browser shows nothing after an unclosed "<!--", so such an HTML-only
// message also gets the text the index reads from it, for the plain-text
// view; a well-formed HTML-only message gets none.
TEST(MessageView, HtmlWithAnUnclosedCommentAlsoOffersItsText) {
  auto v = tolm::view::view("Content-Type: text/html\n\n<p>Hello</p><!-- tracking <p>the real news</p>\n");
  EXPECT_EQ(v.html, "<p>Hello</p><!-- tracking <p>the real news</p>\n");
  ASSERT_TRUE(v.text.has_value());
  EXPECT_NE(v.text->find("the real news"), std::string::npos) << *v.text;
  auto closed = tolm::view::view("Content-Type: text/html\n\n<p>Hello</p><!-- c --><p>news</p>\n");
  EXPECT_FALSE(closed.text.has_value());
}

TEST(MessageView, ContentTypeWithoutSemicolonIsShownAsText) {
  // Without the ";" the charset runs into the type. The part must still count as text; read as an
  // unknown type, it would leave the preview empty and turn up as an attachment.
  auto v = tolm::view::view("Subject: s\nContent-Type: TEXT/PLAIN charset=US-ASCII\n\nthe body\n");
  EXPECT_EQ(v.text, "the body\n");
  EXPECT_TRUE(v.attachments.empty());
}

TEST(MessageView, EmptyHtmlPartGivesEmptyText) {
  auto v = tolm::view::view("Content-Type: text/html\n\n");
  // An HTML part that exists but is empty gives an empty string, not an absent value, so the
  // caller can tell it from a message without HTML.
  EXPECT_EQ(v.html, "");
  EXPECT_FALSE(v.text.has_value());
}

TEST(MessageView, HtmlShowsEveryImageWithAContentId) {
  auto v = tolm::view::view(
      "Content-Type: multipart/related; boundary=b\n\n" +
      part("b", "Content-Type: text/html\n", "<img src=\"cid:a\"><img src=\"CID:b\">") +
      part("b", "Content-Type: image/png\nContent-ID: <a>\nContent-Transfer-Encoding: base64\n",
           "AAEC") +
      part("b", "Content-Type: image/GIF\nContent-ID: < b >\n", "gif") +
      part("b", "Content-Type: image\nContent-ID: <Unused>\n", "raw") +
      part("b", "Content-Type: image/png\n", "no id") + "--b--\n");
  // Every image with a Content-ID is listed, even "Unused", which the HTML does not mention; the
  // one without an id is left out. Ids lose their brackets and outer spaces but keep their case.
  // Types are lowered, and a bare "image" gets a subtype. The data is base64 whatever the transfer
  // encoding was: "gif" becomes "Z2lm".
  std::vector<InlinePart> expected = {{"a", "image/png", "AAEC"},
                                      {"b", "image/gif", "Z2lm"},
                                      {"Unused", "image/octet-stream", "cmF3"}};
  EXPECT_EQ(v.inline_parts, expected);
  // Inline images are attachment candidates as well.
  ASSERT_EQ(v.attachments.size(), 4u);
  EXPECT_EQ(v.attachments[0].content_type, "image/png");
  EXPECT_EQ(v.attachments[0].size, 3u);
  EXPECT_EQ(v.attachments[2].content_type, "image/octet-stream");
}

TEST(MessageView, InlineImagesStopAtTheirBudgetButSmallerOnesFollow) {
  const std::size_t mib = 1024 * 1024;
  std::string raw = "Content-Type: multipart/related; boundary=b\n\n" +
                    part("b", "Content-Type: text/html\n", "<img src=cid:x>");
  // The order of the sizes matters: 5 + 4 = 9 MiB goes over the budget, while 5 + 1 = 6 MiB fits.
  // The four is skipped and does not end the search, so the one after it is still shown.
  const std::pair<const char*, std::size_t> images[] = {
      {"five", 5 * mib}, {"four", 4 * mib}, {"one", 1 * mib}};
  for (const auto& [cid, size] : images) {
    raw += part("b",
                std::string("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                            "Content-ID: <") + cid + ">\n",
                base64_body(size, 'x'));
  }
  raw += "--b--\n";
  auto v = tolm::view::view(raw);
  ASSERT_EQ(v.inline_parts.size(), 2u);
  EXPECT_EQ(v.inline_parts[0].cid, "five");
  EXPECT_EQ(v.inline_parts[1].cid, "one");
  EXPECT_EQ(v.inline_parts[1].data, tolm::view::base64_encode(std::string(mib, 'x')));
}

TEST(MessageView, LongTextIsCutOnACharacterBoundary) {
  // 5 MiB of a three-byte letter: 4 MiB is not a multiple of three.
  std::string body;
  // Makes 1747626 letters, or 5242878 bytes. The limit of 4194304 bytes would split a letter, so
  // the cut falls after 1398101 of them, at 4194303 bytes. The checks below accept only a length
  // within three bytes of the limit that divides by three.
  for (std::size_t i = 0; i < 5 * 1024 * 1024 / 3; ++i) body += "\xE2\x82\xAC";
  auto v = tolm::view::view("Content-Type: text/plain; charset=utf-8\n\n" + body);
  ASSERT_TRUE(v.text.has_value());
  EXPECT_TRUE(v.truncated);
  EXPECT_LE(v.text->size(), tolm::view::kBodyViewLimit);
  EXPECT_GT(v.text->size(), tolm::view::kBodyViewLimit - 3);
  EXPECT_EQ(v.text->size() % 3, 0u);
}

TEST(MessageView, AttachmentListNamesTypesAndPositions) {
  auto raw = "Content-Type: multipart/mixed; boundary=b\n\n" +
             part("b", "Content-Type: text/plain\n", "body") +
             part("b", "Content-Disposition: attachment; filename=\"  notes   v2.txt \"\n", "abc") +
             part("b", "Content-Type: application/pgp-signature\n", "sig") +
             part("b", "Content-Type: message/rfc822\n", "Subject: Forwarded  one\n\ninner\n") +
             part("b",
                  "Content-Type: application/pdf; name=p.pdf\nContent-Transfer-Encoding: base64\n",
                  "JVBERg==") +
             "--b--\n";
  auto v = tolm::view::view(raw);
  // The signature is not listed but still uses up index 1, so the list holds indexes 0, 2 and 3.
  // An index is therefore not a position in this list. Names have their spaces collapsed, a
  // forwarded message is named after its Subject, and a part without a type becomes
  // application/octet-stream.
  ASSERT_EQ(v.attachments.size(), 3u);
  EXPECT_EQ(v.attachments[0], (AttachmentInfo{0, "notes v2.txt", "application/octet-stream", 3}));
  EXPECT_EQ(v.attachments[1].index, 2u);
  EXPECT_EQ(v.attachments[1].name, "Forwarded one");
  EXPECT_EQ(v.attachments[1].content_type, "message/rfc822");
  EXPECT_EQ(v.attachments[2], (AttachmentInfo{3, "p.pdf", "application/pdf", 4}));

  // attachment takes the index stored in the entry: 3 fetches the PDF, although it stands at
  // position 2 in the list. The content comes back decoded.
  EXPECT_EQ(tolm::view::attachment(raw, 3), "%PDF");
  EXPECT_EQ(tolm::view::attachment(raw, 0), "abc");
  EXPECT_FALSE(tolm::view::attachment(raw, 1).has_value());  // the signature
  EXPECT_FALSE(tolm::view::attachment(raw, 4).has_value());
  EXPECT_FALSE(tolm::view::attachment("not a message", 0).has_value());
}

TEST(MessageView, HeadersUseTheirLastOccurrence) {
  auto v = tolm::view::view(
      "Subject: =?utf-8?q?d=C3=A9j=C3=A0?=  vu\nFrom: \"Doe, J\" <j@example.org>\n"
      "To: a@example.org\nTo: b@example.org\nCc: Carl <c@example.org>\n"
      "Date: Tue, 5 Mar 2024 10:00:00 +0200\nDate: Tue, 5 Mar 2024 10:07:09 +0200\n\nb\n");
  // The encoded word is decoded and the run of spaces after it becomes one. Of the repeated fields
  // the last one counts, so To is b, and the date is 10:07:09 +0200 turned into UTC, 08:07:09.
  EXPECT_EQ(v.subject, "d\xC3\xA9j\xC3\xA0 vu");
  EXPECT_EQ(v.from, "\"Doe, J\" <j@example.org>");
  EXPECT_EQ(v.to, "b@example.org");
  EXPECT_EQ(v.cc, "Carl <c@example.org>");
  EXPECT_EQ(v.date, "2024-03-05T08:07:09Z");
}

TEST(MessageView, UnparseableDateIsAbsent) {
  EXPECT_FALSE(tolm::view::view("Date: someday\nSubject: s\n\nb\n").date.has_value());
}

TEST(MessageView, BytesThatAreNotAMessageGiveTheEmptyView) {
  // The length 9 is passed because the bytes start with a NUL; without it the string would be
  // empty. Comparing with a default MessageView covers all the fields its equality looks at, not
  // just the text.
  EXPECT_EQ(tolm::view::view(std::string("\x00\x01garbage", 9)), MessageView{});
  EXPECT_EQ(tolm::view::view(""), MessageView{});
}

TEST(MessageViewJson, KeysInOrderWithNulls) {
  MessageView v;
  v.subject = "S";
  v.text = "t\"x";
  v.attachments.push_back(AttachmentInfo{2, std::nullopt, "application/pdf", 10});
  v.inline_parts.push_back(InlinePart{"c", "image/png", "AA=="});
  // Compares the exact text, so the order of the keys and an explicit null for each absent value
  // are part of the contract. The message id is passed separately, and inline_parts appears under
  // the key "inline".
  EXPECT_EQ(tolm::view::to_json(v, 42),
            "{\"message_id\":42,\"subject\":\"S\",\"from\":null,\"to\":null,\"cc\":null,"
            "\"date\":null,\"text\":\"t\\\"x\",\"html\":null,\"truncated\":false,"
            "\"attachments\":[{\"index\":2,\"name\":null,\"content_type\":\"application/pdf\","
            "\"size\":10}],\"inline\":[{\"cid\":\"c\",\"content_type\":\"image/png\","
            "\"data\":\"AA==\"}]}");
}

TEST(Base64, EncodesEveryPaddingLength) {
  // One leftover byte takes "==", two take "=", three none. The last case uses bytes above 0x7F,
  // which must be treated as unsigned, and its "/" shows the standard alphabet and not the
  // URL-safe one.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"\xFF\xFE\xFD", "//79"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(tolm::view::base64_encode(in), out) << in;
}

// A multipart whose boundary GMime cannot read (the ";" before it missing, or
// no boundary at all) is read as mail readers read it; failing that, its bytes
// are the text. Such a message never looks empty.
struct UnsplitMultipart {
  // Also used as the test's name suffix, so it must be unique and made of letters, digits and
  // underscores as GoogleTest requires.
  const char* name;
  std::string raw;
  // An empty optional here or in html means that the view must not have that body at all, which
  // differs from an empty one.
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::vector<std::string> attachment_names;
  friend void PrintTo(const UnsplitMultipart& c, std::ostream* os) { *os << c.name; }
};

class MessageViewOfUnsplitMultipart : public ::testing::TestWithParam<UnsplitMultipart> {};

TEST_P(MessageViewOfUnsplitMultipart, ShowsItsBody) {
  const UnsplitMultipart& c = GetParam();
  auto v = tolm::view::view(c.raw);
  EXPECT_EQ(v.text, c.text);
  EXPECT_EQ(v.html, c.html);
  std::vector<std::string> names;
  // An attachment without a name is recorded as an empty string, so an unexpected one still makes
  // the lists differ.
  for (const auto& a : v.attachments) names.push_back(a.name.value_or(""));
  EXPECT_EQ(names, c.attachment_names);
}

// The boundary "alt1" occurs only in these delimiter lines and in the header of the first case.
// Where the header names none, it has to be found from the body.
const std::string kAlternativeBody = part("alt1", "Content-Type: text/plain\n", "hello plain") +
                                     part("alt1", "Content-Type: text/html\n", "<p>hello html</p>") +
                                     "--alt1--\n";
const std::string kMixedBody = part("zzz", "Content-Type: text/plain\n", "the letter") +
                               part("zzz", "Content-Type: application/pdf; name=a.pdf\n", "PDF") +
                               "--zzz--\n";

// In the nested case the inner multipart must take "alt1" from its own first delimiter line and
// not the "outer" of its parent. The last two cases have no usable delimiter line, so the whole
// body becomes the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageViewOfUnsplitMultipart,
    ::testing::Values(
        UnsplitMultipart{"BoundaryWithoutItsSemicolon",
                         "Subject: s\nContent-Type: multipart/alternative boundary=\"alt1\"\n\n" + kAlternativeBody,
                         "hello plain", "<p>hello html</p>", {}},
        UnsplitMultipart{"NoBoundaryTakesTheFirstDelimiterLine",
                         "Subject: s\nContent-Type: multipart/mixed\n\n" + kMixedBody, "the letter", std::nullopt,
                         {"a.pdf"}},
        UnsplitMultipart{"NoBoundaryInsideAnotherMultipart",
                         "Subject: s\nContent-Type: multipart/mixed; boundary=outer\n\n" +
                             part("outer", "Content-Type: multipart/alternative\n", kAlternativeBody) +
                             "--outer--\n",
                         "hello plain", "<p>hello html</p>", {}},
        UnsplitMultipart{"NoDelimiterAtAllIsText",
                         "Subject: s\nContent-Type: multipart/mixed\n\njust a few words\n", "just a few words\n",
                         std::nullopt, {}},
        UnsplitMultipart{"DeclaredBoundaryNeverUsedIsText",
                         "Subject: s\nContent-Type: multipart/mixed; boundary=never\n\nplain words\n",
                         "plain words\n", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The preview reads the header fields as the record does: a NUL byte or a
// raw 8-bit byte in the sender hides nothing else of it.
TEST(MessageView, SenderWithANulOrA8BitByteKeepsWhatCanBeRead) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of the literal; as a plain C string it would end at the
  // first NUL. Each NUL comes out as a space, and the rest of the field, the address included,
  // survives.
  auto nul = tolm::view::view("From: An\0n <ann@example.org>\nTo: Bo\0b <bob@example.org>\nSubject: Hel\0lo\n\nb\n"s);
  EXPECT_EQ(nul.from, "An n <ann@example.org>");
  EXPECT_EQ(nul.to, "Bo b <bob@example.org>");
  EXPECT_EQ(nul.subject, "Hel lo");
  // The lone byte 0xFF is not valid UTF-8. It is read as the Latin-1 character U+00FF and written
  // as the two bytes C3 BF, so the result is valid UTF-8, and the Cc field after it is still read.
  auto raw8 = tolm::view::view("From: Ann <ann\xff@example.org>\nCc: cy@example.org\n\nb\n"s);
  EXPECT_EQ(raw8.from, "Ann <ann\xc3\xbf@example.org>");
  EXPECT_EQ(raw8.cc, "cy@example.org");
}
