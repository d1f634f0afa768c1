// The preview record of one stored message, as the engine's message view
// answers it: headers, bodies, the list of attachments and the images the
// HTML body refers to by Content-ID.
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QDateTime;

namespace tolm {

class JsonIn;

struct MessageView {
    struct Attachment {
        std::int32_t index = 0; // the number it is exported by
        std::optional<std::string> name{};
        std::string contentType{};
        std::int64_t size = 0;

        static Attachment read(const JsonIn &in);
        bool operator==(const Attachment &) const = default;
    };

    // An image the HTML refers to as "cid:<cid>"; the reply carries it as
    // Base64, the record as bytes.
    struct InlinePart {
        std::string cid{};
        std::string contentType{};
        std::vector<std::uint8_t> data{};

        static InlinePart read(const JsonIn &in);
        bool operator==(const InlinePart &) const = default;
    };

    std::int64_t messageId = 0;
    std::optional<std::string> subject{};
    std::optional<std::string> from{};
    std::optional<std::string> to{};
    std::optional<std::string> cc{};
    std::optional<std::string> date{}; // RFC 3339, UTC, whole seconds
    std::optional<std::string> text{};
    std::optional<std::string> html{}; // untrusted
    bool truncated = false;          // a body was shortened for the preview
    std::vector<Attachment> attachments{};
    std::optional<std::vector<InlinePart>> inline_{}; // "inline"; absent without inline parts

    // The inline parts, empty when there are none.
    const std::vector<InlinePart> &inlineParts() const;

    // `date` as a point in time: only a full date-time to the second with a
    // zone ("2024-03-05T09:30:00Z", "...+01:00"); a date alone, or any other
    // text, gives nothing.
    std::optional<QDateTime> dateValue() const;

    static MessageView read(const JsonIn &in);
    bool operator==(const MessageView &) const = default;
};

} // namespace tolm
