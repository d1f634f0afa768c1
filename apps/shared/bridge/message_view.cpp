// Reading the message preview record.
#include "bridge/message_view.h"

#include "bridge/json_io.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>

namespace tolm {

// Decodes a message preview, with its attachments and inline images, and offers two derived views
// of it. Inline data is turned from Base64 into bytes during the read, while the date stays text
// until dateValue is asked for it, so an odd date never fails the decode.
MessageView::Attachment MessageView::Attachment::read(const JsonIn &in)
{
    return Attachment{
        .index = in.req<std::int32_t>("index"),
        .name = in.opt<std::string>("name"),
        .contentType = in.req<std::string>("content_type"),
        .size = in.req<std::int64_t>("size"),
    };
}

namespace {

std::vector<std::uint8_t> readBase64(const JsonIn &in, std::string_view key)
{
    const auto text = in.req<std::string>(key);
    // fromRawData borrows the characters without copying, so `text` must live until decoding ends.
    // The abort option makes a stray character an error; by default Qt would skip it.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        in.fail(key, "not Base64");
    return std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
}

} // namespace

MessageView::InlinePart MessageView::InlinePart::read(const JsonIn &in)
{
    return InlinePart{
        .cid = in.req<std::string>("cid"),
        .contentType = in.req<std::string>("content_type"),
        .data = readBase64(in, "data"),
    };
}

const std::vector<MessageView::InlinePart> &MessageView::inlineParts() const
{
    // The shared empty vector gives the returned reference something lasting to point at;
    // otherwise it points into this record and lives no longer than it.
    static const std::vector<InlinePart> none;
    return inline_ ? *inline_ : none;
}

std::optional<QDateTime> MessageView::dateValue() const
{
    if (!date)
        return std::nullopt;
    // Qt's ISO parser also takes a date alone or a time without a zone, so the
    // shape is checked first.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:Z|[+-]\d{2}:\d{2})\z)"));
    const QString text = QString::fromStdString(*date);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // The shape only counts digits: "2024-13-05T09:30:00Z" matches it, and is turned away here
    // because there is no month 13.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

MessageView MessageView::read(const JsonIn &in)
{
    return MessageView{
        .messageId = in.req<std::int64_t>("message_id"),
        .subject = in.opt<std::string>("subject"),
        .from = in.opt<std::string>("from"),
        .to = in.opt<std::string>("to"),
        .cc = in.opt<std::string>("cc"),
        .date = in.opt<std::string>("date"),
        .text = in.opt<std::string>("text"),
        .html = in.opt<std::string>("html"),
        .truncated = in.req<bool>("truncated"),
        .attachments = in.req<std::vector<Attachment>>("attachments"),
        .inline_ = in.opt<std::vector<InlinePart>>("inline"),
    };
}

} // namespace tolm
