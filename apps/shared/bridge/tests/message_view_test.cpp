// Reading the message preview record.
#include "bridge/json_io.h"
#include "bridge/message_view.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using Json = nlohmann::json;

// Mixes present and null values on purpose: cc, text and the second attachment's name are null,
// and the HTML refers to the inline part by its cid. The tests below read it whole or change one
// place.
Json view()
{
    return Json::parse(R"({"message_id":12,"subject":"Report","from":"Ann <ann@example.org>","to":"me@example.org",
        "cc":null,"date":"2024-03-05T09:30:00Z","text":null,"html":"<img src=\"cid:logo\">","truncated":false,
        "attachments":[{"index":0,"name":"report.pdf","content_type":"application/pdf","size":2048},
                       {"index":1,"name":null,"content_type":"text/calendar","size":300}],
        "inline":[{"cid":"logo","content_type":"image/png","data":"iVBORw0K"}],
        "warnings":[]})");
}

TEST(MessageView, ReadsHeadersBodiesAttachmentsAndInlineBytes)
{
    auto read = decodeRecord<MessageView>(view().dump());
    ASSERT_TRUE(read.has_value()) << read.error().description();
    EXPECT_EQ(read->messageId, 12);
    EXPECT_EQ(read->subject, "Report");
    // A key that is there but null reads as nullopt and not as an empty string.
    EXPECT_EQ(read->cc, std::nullopt);
    EXPECT_EQ(read->text, std::nullopt);
    // Decoding keeps the date as the text it was given; dateValue interprets it separately.
    EXPECT_EQ(read->date, "2024-03-05T09:30:00Z");
    EXPECT_EQ(read->attachments,
              (std::vector<MessageView::Attachment>{{0, "report.pdf", "application/pdf", 2048},
                                                    {1, std::nullopt, "text/calendar", 300}}));
    ASSERT_EQ(read->inlineParts().size(), 1u);
    EXPECT_EQ(read->inlineParts()[0].cid, "logo");
    // The data arrives decoded: 8 Base64 characters without padding become these 6 bytes.
    EXPECT_EQ(read->inlineParts()[0].data, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n'}));
}

// inline_ keeps the difference between no list and a list, while inlineParts gives an empty list
// for an absent one, so that a caller can loop over it without a check.
TEST(MessageView, InlinePartsAreEmptyWhenTheReplyHasNone)
{
    Json json = view();
    json.erase("inline");
    auto read = decodeRecord<MessageView>(json.dump());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->inline_, std::nullopt);
    EXPECT_TRUE(read->inlineParts().empty());
}

TEST(MessageView, FailsOnAMissingRequiredKeyOrBadData)
{
    struct Case {
        const char *name;
        const char *pointer;
        Json value; // null: remove the key
    };
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold. Cut down to 32 bits it would
    // become 0, a valid index, so it must be refused and not wrapped. The bad inline data contains
    // a space and an exclamation mark, which are outside the Base64 alphabet.
    const Case cases[] = {
        {"no message id", "/message_id", nullptr},
        {"no truncated flag", "/truncated", nullptr},
        {"no attachments", "/attachments", nullptr},
        {"attachment without content type", "/attachments/0/content_type", nullptr},
        {"attachment index beyond 32 bits", "/attachments/0/index", 4294967296LL},
        {"inline data not Base64", "/inline/0/data", "not base64!"},
        {"inline part without cid", "/inline/0/cid", nullptr},
    };
    for (const auto &c : cases) {
        Json json = view();
        const Json::json_pointer pointer(c.pointer);
        // Erases the last part of the pointer from its parent, which for "/message_id" is the
        // whole document. The pointers of removal cases must therefore end in an object key, not
        // in an array index.
        if (c.value.is_null())
            json[pointer.parent_pointer()].erase(pointer.back());
        else
            json[pointer] = c.value;
        EXPECT_FALSE(decodeRecord<MessageView>(json.dump()).has_value()) << c.name;
    }
}

// Text that is not a full date and time gives no value, so a caller never gets a guessed time or
// zone.
TEST(MessageView, DateValueNeedsAFullDateTimeWithAZone)
{
    struct Case {
        std::optional<std::string> date;
        std::optional<std::int64_t> seconds; // since the epoch; nullopt: no date
    };
    // The first two cases are the same moment, as 10:30 at +01:00 is 09:30 UTC. The others each
    // lack or break one thing: the time, the zone, the seconds, a day that exists (30 February),
    // or a clean end, where even one trailing newline is refused.
    const Case cases[] = {
        {"2024-03-05T09:30:00Z", 1709631000},
        {"2024-03-05T10:30:00+01:00", 1709631000},
        {"2024-03-05", std::nullopt},
        {"2024-03-05T09:30:00", std::nullopt},
        {"2024-03-05T09:30Z", std::nullopt},
        {"2024-02-30T09:30:00Z", std::nullopt},
        {"2024-03-05T09:30:00Z\n", std::nullopt},
        {"yesterday", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        // No decoding is involved: dateValue is tried on a default record with only its date set.
        // The local name hides the view function above.
        MessageView view;
        view.date = c.date;
        const auto value = view.dateValue();
        // Whether there is a value is compared first and ends the test on a mismatch, so inside
        // the if below both the value and the expected seconds are present.
        ASSERT_EQ(value.has_value(), c.seconds.has_value()) << c.date.value_or("(none)");
        if (value) {
            EXPECT_EQ(value->toSecsSinceEpoch(), *c.seconds) << *c.date;
        }
    }
}

} // namespace
} // namespace tolm
