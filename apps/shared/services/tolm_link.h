// TolmLink: a page of the application a link can open (the overview, one
// account, one destination), as a URL in the program's own scheme:
// "<scheme>://overview", "<scheme>://account/<id>", "<scheme>://sink/<id>".
//
// Notifications carry the ids in their payload under the keys of
// TolmLink::Key; a click turns the payload into a link and opens its url().
// The application answers URLs of its scheme (a second launch forwards
// them) with parse().
#pragma once

#include <QLatin1StringView>
#include <QUrl>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolm {

class TolmLink {
public:
    struct Overview {
        bool operator==(const Overview &) const = default;
    };
    struct Account {
        std::int64_t id = 0;
        bool operator==(const Account &) const = default;
    };
    struct Sink {
        std::int64_t id = 0;
        bool operator==(const Sink &) const = default;
    };
    using Target = std::variant<Overview, Account, Sink>;

    // The payload keys of a notification.
    struct Key {
        static constexpr QLatin1StringView accountID{"account_id"};
        static constexpr QLatin1StringView sinkID{"sink_id"};
    };

    static constexpr std::string_view defaultScheme = "zarizeruzidive";

    static TolmLink overview() { return TolmLink(Overview{}); }
    static TolmLink account(std::int64_t id) { return TolmLink(Account{id}); }
    static TolmLink sink(std::int64_t id) { return TolmLink(Sink{id}); }

    // The link of a notification payload: the account under "account_id"
    // when it holds an id, else the destination under "sink_id", else the
    // overview. An id is a whole number (a fraction is cut off) or decimal
    // text with an optional sign, within 64 bits, and at least 1.
    explicit TolmLink(const QVariantMap &userInfo);

    // The scheme in use: the app info's "TolmURLScheme" checked by
    // scheme(declared) (read once per process; any thread).
    static const std::string &scheme();
    // The declared scheme when it is non-empty and made only of a-z, 0-9
    // and "-"; otherwise the default.
    static std::string scheme(const std::optional<std::string> &declared);

    QUrl url() const;

    // The link a URL stands for: the scheme and host compared without case,
    // empty path pieces dropped, query and fragment ignored; an id must be
    // ASCII digits only (leading zeros allowed), within 64 bits and at
    // least 1. Anything else gives nothing.
    static std::optional<TolmLink> parse(const QUrl &url);

    const Target &target() const { return m_target; }

    bool operator==(const TolmLink &) const = default;

private:
    explicit TolmLink(Target target) : m_target(target) {}

    Target m_target;
};

} // namespace tolm

template <>
struct std::hash<tolm::TolmLink> {
    std::size_t operator()(const tolm::TolmLink &link) const noexcept;
};
