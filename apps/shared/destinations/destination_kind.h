// DestinationKind: what the `kind` text of a destination names. Folders and
// S3 buckets are the kinds a user can add; the index may name others, which
// are kept as the text read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class DestinationKind {
public:
    enum class Case { local, s3, other };

    // Exactly "local" or "s3" (case-sensitive); any other text is `other`.
    explicit DestinationKind(std::string raw);
    static DestinationKind local() { return DestinationKind("local"); }
    static DestinationKind s3() { return DestinationKind("s3"); }

    Case value() const { return m_case; }
    // The text back: "local", "s3" or the text carried by `other`.
    const std::string &raw() const { return m_raw; }
    // The icon shown for the kind: "externaldrive" for a folder, "cloud" otherwise.
    std::string_view symbol() const;

    // The kinds a user can add, in the order offered.
    static const std::vector<DestinationKind> &addable();

    bool operator==(const DestinationKind &) const = default;

private:
    Case m_case;
    std::string m_raw;
};

} // namespace tolm

template <>
struct std::hash<tolm::DestinationKind> {
    std::size_t operator()(const tolm::DestinationKind &kind) const noexcept
    {
        const std::size_t discriminator = static_cast<std::size_t>(kind.value());
        if (kind.value() != tolm::DestinationKind::Case::other)
            return discriminator;
        return discriminator ^ (std::hash<std::string>{}(kind.raw()) << 1);
    }
};
