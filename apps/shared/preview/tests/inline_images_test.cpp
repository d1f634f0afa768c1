// Looking up the message's inline images by their preview address.
#include "preview/inline_images.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace tolm {
namespace {

MessageView::InlinePart part(const char *cid, const char *type, std::uint8_t byte = 1)
{
    return MessageView::InlinePart{.cid = cid, .contentType = type, .data = {byte}};
}

const MessageView::InlinePart *find(const InlineImages &images, const char *address)
{
    return images.find(QUrl(QString::fromUtf8(address)));
}

TEST(InlineImages, AnswersOnlyTheShownMessagesImageParts)
{
    InlineImages images;
    EXPECT_EQ(find(images, "tolm-cid:7/logo"), nullptr) << "nothing before a message is shown";

    images.show(7, {part("logo", "image/png"), part("my logo", "image/gif"), part("50%off", "image/jpeg"),
                    part("x%FFy", "image/png"), part("report", "application/pdf"), part("shout", "IMAGE/PNG")});
    struct Case {
        const char *address;
        const char *cid; // nullptr: refused
    };
    const Case cases[] = {
        {"tolm-cid:7/logo", "logo"},
        {"TOLM-CID:7/logo", "logo"},
        {"tolm-cid:8/logo", nullptr},  // written for another message
        {"tolm-cid:07/logo", nullptr}, // the id as decimal text exactly
        {"tolm-cid:+7/logo", nullptr},
        {"tolm-cid:7", nullptr},
        {"tolm-cid:7/", nullptr},
        {"tolm-cid:7/unknown", nullptr},
        {"tolm-cid:7/my%20logo", "my logo"}, // found under its decoded form
        {"tolm-cid:7/50%off", "50%off"},     // a literal percent sign
        {"tolm-cid:7/x%FFy", "x%FFy"},       // not UTF-8 once decoded: found as written
        {"tolm-cid:7/report", nullptr},      // not an image
        {"tolm-cid:7/shout", nullptr},       // image type in capitals
        {"https://7/logo", nullptr},
        {"tolm-link:7/logo", nullptr},
    };
    for (const auto &c : cases) {
        const auto *found = find(images, c.address);
        if (c.cid == nullptr) {
            EXPECT_EQ(found, nullptr) << c.address;
        } else {
            ASSERT_NE(found, nullptr) << c.address;
            EXPECT_EQ(found->cid, c.cid) << c.address;
        }
    }
}

TEST(InlineImages, KeepsTheFirstOfTwoPartsWithOneContentId)
{
    InlineImages images;
    images.show(3, {part("logo", "image/png", 1), part("logo", "image/png", 2)});
    const auto *found = find(images, "tolm-cid:3/logo");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->data, std::vector<std::uint8_t>{1});
}

TEST(InlineImages, ShowingAnotherMessageReplacesTheParts)
{
    InlineImages images;
    images.show(7, {part("logo", "image/png")});
    images.show(8, {part("photo", "image/jpeg")});
    EXPECT_EQ(images.messageId(), 8);
    EXPECT_EQ(find(images, "tolm-cid:7/logo"), nullptr);
    EXPECT_EQ(find(images, "tolm-cid:8/logo"), nullptr);
    EXPECT_NE(find(images, "tolm-cid:8/photo"), nullptr);
}

TEST(InlineImages, TellsAnImageLeftOutForItsSize)
{
    // The page as the sanitizer writes it for message 5.
    const QString page = QStringLiteral("<p><img src=\"tolm-cid:5/logo\"><img src=\"tolm-cid:5/big&amp;photo\">"
                                        "<div style=\"background:url('tolm-cid:5/logo')\"></div></p>");
    const auto image = [](std::int64_t size) {
        return MessageView::Attachment{.index = 1, .name = "photo.jpg", .contentType = "image/jpeg", .size = size};
    };
    const auto carried = [](const char *cid, std::size_t size) {
        return MessageView::InlinePart{.cid = cid, .contentType = "image/png", .data = std::vector<std::uint8_t>(size)};
    };
    const std::int64_t budget = InlineImages::engineBudget;
    struct Case {
        const char *what;
        std::vector<MessageView::InlinePart> parts;
        std::vector<MessageView::Attachment> attachments;
        bool leftOut;
    };
    const Case cases[] = {
        {"a 50 MB photo the page shows inline", {carried("logo", 1000)}, {image(50'000'000)}, true},
        {"a photo larger than what the logo left", {carried("logo", 1000)}, {image(budget - 999)}, true},
        {"every image carried", {carried("logo", 1000), carried("big&photo", 2000)}, {image(50'000'000)}, false},
        {"a reference to nothing, no large image", {carried("logo", 1000)}, {image(budget - 1000)}, false},
        {"a large attachment that is not an image", {carried("logo", 1000)},
         {MessageView::Attachment{.index = 1, .name = "a.zip", .contentType = "application/zip", .size = budget}},
         false},
    };
    for (const Case &c : cases) {
        MessageView view;
        view.messageId = 5;
        view.inline_ = c.parts;
        view.attachments = c.attachments;
        EXPECT_EQ(InlineImages::imageLeftOutForSize(view, page), c.leftOut) << c.what;
    }
    MessageView another;
    another.messageId = 6;
    another.attachments = {image(50'000'000)};
    EXPECT_FALSE(InlineImages::imageLeftOutForSize(another, page)) << "references written for another message";
}

} // namespace
} // namespace tolm
