// The S3 XML reader: namespaces, entities, malformed and hostile input.
#include "sinks/s3/xml.h"

#include <gtest/gtest.h>

namespace tolm::sinks::s3::xml {
namespace {

TEST(XmlParse, ErrorDocumentWithNamespacePrefixes) {
  auto root = parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s3:Error xmlns:s3=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<s3:Code>NoSuchKey</s3:Code><s3:Message>A &amp; B &lt;&#65;&#x42;&gt;</s3:Message><s3:Empty/></s3:Error>");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->name, "Error");
  EXPECT_EQ(root->text_of("Code"), "NoSuchKey");
  EXPECT_EQ(root->text_of("Message"), "A & B <AB>");
  EXPECT_EQ(root->text_of("Empty"), "");
  EXPECT_EQ(root->text_of("Missing"), std::nullopt);
}

TEST(XmlParse, PathFollowsFirstChildrenAndKeepsWhiteSpace) {
  auto root = parse(
      "<ObjectLockConfiguration><ObjectLockEnabled>Enabled</ObjectLockEnabled><Rule><DefaultRetention>"
      "<Mode>GOVERNANCE</Mode><Days> 30 </Days></DefaultRetention></Rule><![CDATA[x<y]]></ObjectLockConfiguration>");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->path("Rule/DefaultRetention/Mode"), "GOVERNANCE");
  EXPECT_EQ(root->path("Rule/DefaultRetention/Days"), " 30 ");
  EXPECT_EQ(root->path("Rule/DefaultRetention/Years"), std::nullopt);
  EXPECT_EQ(root->text, "x<y");
}

TEST(XmlParse, EmptyElementCanBeTheRoot) {
  auto root = parse("<a><b>1</b></a>\n");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->text_of("b"), "1");
  auto empty_root = parse("<a/>");
  ASSERT_TRUE(empty_root.has_value());
  EXPECT_EQ(empty_root->name, "a");
}

struct BadCase {
  std::string name;
  std::string input;
};
class XmlRefuses : public ::testing::TestWithParam<BadCase> {};
TEST_P(XmlRefuses, GivesNothing) { EXPECT_FALSE(parse(GetParam().input).has_value()) << GetParam().input; }

INSTANTIATE_TEST_SUITE_P(
    Bad, XmlRefuses,
    ::testing::Values(
        BadCase{"empty", ""}, BadCase{"not_xml", "Internal Server Error"}, BadCase{"unclosed", "<a><b>x</b>"},
        BadCase{"mismatched", "<a><b>x</c></a>"}, BadCase{"invalid_utf8", "<a>\xff</a>"},
        BadCase{"unknown_entity", "<a>&nbsp;</a>"}, BadCase{"invalid_char_ref", "<a>&#0;</a>"},
        BadCase{"declared_entity", "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>"},
        BadCase{"external_entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"},
        BadCase{"billion_laughs",
                "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
                "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">]><a>&l3;</a>"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlEscape, EscapesTheFiveSpecialCharacters) {
  EXPECT_EQ(escape("\"abc\"&<>'"), "&quot;abc&quot;&amp;&lt;&gt;&apos;");
  auto back = parse("<e>" + escape("\"etag\" & <x>") + "</e>");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, "\"etag\" & <x>");
}

}  // namespace
}  // namespace tolm::sinks::s3::xml
