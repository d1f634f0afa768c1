// The search compiler's input made from a search request, and its answer.
#include "bridge/json_io.h"
#include "bridge/search_compile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Search requests are encoded into the JSON the compiler takes, and sample replies are decoded
// back, both compared with literals. The request half goes through text(), where reveal() turns
// the encoded record into a plain string. The reply half goes through CompiledSearch::fromJson,
// and two tables check the words for filters and notices in both directions. The tests share no
// state, so their order does not matter.
std::string text(const SearchInput &input)
{
    auto encoded = encodeRecord(input);
    EXPECT_TRUE(encoded.has_value());
    // A failed encoding becomes an empty string, which equals none of the expected records, so the
    // caller's comparison fails too and prints the case name.
    return encoded ? encoded->reveal() : std::string();
}

TEST(SearchInput, CopiesTextTypingAndAttachmentAndTrimsTheAddressFilters)
{
    struct Case {
        const char *name;
        SearchRequest request;
        const char *json;
    };
    // The comparison is on the exact string, so key order counts and an unset filter must leave no
    // key, not a null. The search text keeps its spaces ("q " stays "q "), while " ann\n" becomes
    // "ann". The JSON key "from" comes from fromText, not from the request's time bound of the
    // same name.
    const Case cases[] = {
        {"text only", {.text = "budget"}, R"({"text":"budget","typing":false})"},
        {"filters trimmed",
         {.text = "q ", .typing = true, .attachment = AttachmentFilter::spreadsheet, .fromText = " ann\n",
          .toText = "\tbob@example.org "},
         R"({"text":"q ","typing":true,"from":"ann","to":"bob@example.org","attachment":"spreadsheet"})"},
        {"blank filters left out", {.text = "", .fromText = " \n ", .toText = ""}, R"({"text":"","typing":false})"},
        {"page filters never reach the compiler",
         {.text = "x", .accountID = 3, .folderID = 4, .from = std::chrono::system_clock::time_point(1000s),
          .until = std::chrono::system_clock::time_point(2000s), .order = SearchRequest::Order::relevance},
         R"({"text":"x","typing":false})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(SearchInput(c.request)), c.json) << c.name;
}

TEST(SearchInput, AttachmentFilterWordsBothWays)
{
    const std::pair<AttachmentFilter, const char *> words[] = {
        {AttachmentFilter::attachment, "attachment"}, {AttachmentFilter::pdf, "pdf"},
        {AttachmentFilter::image, "image"},           {AttachmentFilter::document, "document"},
        {AttachmentFilter::spreadsheet, "spreadsheet"}, {AttachmentFilter::presentation, "presentation"},
        {AttachmentFilter::archive, "archive"},
    };
    for (const auto &[filter, word_] : words) {
        EXPECT_EQ(word(filter), word_);
        EXPECT_EQ(attachmentFilter(word_), filter);
    }
    // Words match by exact case, and an unmatched one gives nullopt, not a default filter.
    EXPECT_EQ(attachmentFilter("PDF"), std::nullopt);
}

TEST(CompiledSearch, ReadsTheCompilerAnswer)
{
    // The unknown notice "martian" is dropped without failing the reply, so three words give two
    // notices. The two args keep their order and JSON types, one for each ? in the where text.
    auto compiled = CompiledSearch::fromJson(
        R"({"match":"\"budget\"","where":"m.size > ? AND m.from_addr LIKE ?","args":[1024,"%ann%"],
            "rank_match":"\"report\"","notices":["bad_date","martian","or_needs_terms"],"empty":false})");
    ASSERT_TRUE(compiled.has_value()) << compiled.error().description();
    EXPECT_EQ(*compiled, (CompiledSearch{.match = "\"budget\"",
                                         .whereSQL = "m.size > ? AND m.from_addr LIKE ?",
                                         .args = {std::int64_t{1024}, std::string("%ann%")},
                                         .rankMatch = "\"report\"",
                                         .notices = {SearchNotice::badDate, SearchNotice::orNeedsTerms},
                                         .empty = false}));
    EXPECT_TRUE(compiled->canRank());
}

TEST(CompiledSearch, CanRankOnlyWithAFullTextExpression)
{
    auto plain = CompiledSearch::fromJson(R"({"where":"1","args":[],"notices":[],"empty":true})");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->match, std::nullopt);
    EXPECT_EQ(plain->rankMatch, std::nullopt);
    EXPECT_FALSE(plain->canRank());
    // match stays absent in the copy, so rankMatch alone is enough for canRank().
    CompiledSearch ranked = *plain;
    ranked.rankMatch = "x";
    EXPECT_TRUE(ranked.canRank());
}

TEST(CompiledSearch, FailsOnAReplyOfAnotherShape)
{
    // After the two unparsable texts, each reply breaks a valid one in a single place: a required
    // key is missing or a value has the wrong type. A notice that is not a string fails the whole
    // reply, unlike an unknown word.
    const char *replies[] = {
        "",
        "not json",
        R"({"args":[],"notices":[],"empty":true})",
        R"({"where":"1","notices":[],"empty":true})",
        R"({"where":"1","args":[],"empty":true})",
        R"({"where":"1","args":[],"notices":[]})",
        R"({"where":"1","args":[1.5],"notices":[],"empty":true})",
        R"({"where":"1","args":[null],"notices":[],"empty":true})",
        R"({"where":"1","args":{},"notices":[],"empty":true})",
        R"({"where":"1","args":[],"notices":[3],"empty":true})",
    };
    for (const char *reply : replies)
        EXPECT_FALSE(CompiledSearch::fromJson(reply).has_value()) << reply;
}

TEST(SearchNotice, WordsBothWays)
{
    // The list's element type is deduced from the first entry, so only that one spells out
    // std::pair.
    for (const auto &[notice, word_] : {std::pair{SearchNotice::unknownOperator, "unknown_operator"},
                                        {SearchNotice::orNeedsTerms, "or_needs_terms"},
                                        {SearchNotice::badDate, "bad_date"}}) {
        EXPECT_EQ(word(notice), word_);
        EXPECT_EQ(searchNotice(word_), notice);
    }
    EXPECT_EQ(searchNotice("unknown"), std::nullopt);
}

} // namespace
} // namespace tolm
