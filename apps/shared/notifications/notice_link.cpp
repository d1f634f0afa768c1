// The place of a notification and its link.
#include "notifications/notice_link.h"

#include "services/app_info.h"

#include <algorithm>

namespace tolm {

namespace {

// Picks a place from a notification's payload and writes it as a link. Ids below 1 count as
// absent, so a payload without a usable id falls through to the overview. The scheme in front is
// settled once per process.
constexpr std::string_view defaultScheme = "zarizeruzidive";

bool isSchemeText(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::int64_t idUnder(const NoticeUserInfo &userInfo, std::string_view key)
{
    const auto found = userInfo.find(std::string(key));
    // 0 means "none" and reads as false in the callers' conditions: a stored -3 gives 0, a stored
    // 7 gives 7.
    return found == userInfo.end() || found->second < 1 ? 0 : found->second;
}

} // namespace

NoticeLink NoticeLink::fromUserInfo(const NoticeUserInfo &userInfo)
{
    // The account wins when both are present: account 4 with sink 9 gives account 4.
    if (const std::int64_t id = idUnder(userInfo, accountKey))
        return account(id);
    if (const std::int64_t id = idUnder(userInfo, sinkKey))
        return sink(id);
    return overview();
}

std::string NoticeLink::scheme()
{
    static const std::string chosen = [] {
        const auto declared = AppInfo::compiled().string(AppInfo::urlSchemeKey);
        return declared && isSchemeText(*declared) ? *declared : std::string(defaultScheme);
    }();
    return chosen;
}

std::string NoticeLink::url() const
{
    switch (kind) {
    case Kind::account:
        return scheme() + "://account/" + std::to_string(id);
    case Kind::sink:
        return scheme() + "://sink/" + std::to_string(id);
    case Kind::overview:
        break;
    }
    return scheme() + "://overview";
}

} // namespace tolm
