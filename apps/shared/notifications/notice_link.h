// NoticeLink: the place a click on a notification opens (an account, a
// destination or the overview), rebuilt from the payload the notification
// carries and written as a link in the application's URL scheme
// ("<scheme>://account/<id>", "<scheme>://sink/<id>", "<scheme>://overview").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tolm {

// A notification's payload: "account_id" or "sink_id" → the id.
using NoticeUserInfo = std::map<std::string, std::int64_t>;

struct NoticeLink {
    enum class Kind { overview, account, sink };

    Kind kind = Kind::overview;
    std::int64_t id = 0;  // account or sink

    static constexpr std::string_view accountKey = "account_id";
    static constexpr std::string_view sinkKey = "sink_id";

    static NoticeLink overview() { return {Kind::overview, 0}; }
    static NoticeLink account(std::int64_t id) { return {Kind::account, id}; }
    static NoticeLink sink(std::int64_t id) { return {Kind::sink, id}; }

    // An "account_id" of at least 1 gives the account, else such a "sink_id"
    // the destination, else the overview.
    static NoticeLink fromUserInfo(const NoticeUserInfo &userInfo);

    // The scheme of this build's app info when it is made of a-z, 0-9 and
    // "-" only, else "zarizeruzidive".
    static std::string scheme();
    std::string url() const;

    bool operator==(const NoticeLink &) const = default;
};

} // namespace tolm
