// The notices of the notification policy.
#include "notifications/tolm_notice.h"

#include <QVariantMap>

namespace tolm {

// Builds the notices the policy posts and derives from each one its click target, its grouping
// text and its payload. Each factory fills just the fields its kind uses and leaves the others at
// their defaults, so two notices built from the same arguments compare equal. link(),
// threadIdentifier() and userInfo() all split on destinationUnavailable, which is about a sinkID,
// while the other kinds are about an accountID; a new kind about a destination would have to be
// added to all three.
TolmNotice TolmNotice::firstCopyFinished(std::int64_t accountID)
{
    TolmNotice notice;
    notice.kind = Kind::firstCopyFinished;
    notice.accountID = accountID;
    return notice;
}

TolmNotice TolmNotice::failingAccount(std::int64_t accountID, int failures)
{
    TolmNotice notice;
    notice.kind = Kind::failingAccount;
    notice.accountID = accountID;
    notice.failures = failures;
    return notice;
}

TolmNotice TolmNotice::diskFull(std::int64_t accountID, bool aside)
{
    TolmNotice notice;
    notice.kind = Kind::diskFull;
    notice.accountID = accountID;
    notice.aside = aside;
    return notice;
}

TolmNotice TolmNotice::destinationUnavailable(std::int64_t sinkID, Instant since)
{
    TolmNotice notice;
    notice.kind = Kind::destinationUnavailable;
    notice.sinkID = sinkID;
    notice.since = since;
    return notice;
}

TolmNotice TolmNotice::noRecentBackup(std::int64_t accountID, int days, std::optional<StaleReason> reason)
{
    TolmNotice notice;
    notice.kind = Kind::noRecentBackup;
    notice.accountID = accountID;
    notice.days = days;
    notice.reason = reason;
    return notice;
}

TolmNotice TolmNotice::passwordRefused(std::int64_t accountID)
{
    TolmNotice notice;
    notice.kind = Kind::passwordRefused;
    notice.accountID = accountID;
    return notice;
}

TolmLink linkOf(const NoticeUserInfo &userInfo)
{
    // Goes back from a payload to a link: the keys are copied unchanged and each id becomes a
    // qlonglong variant for TolmLink to read.
    QVariantMap map;
    for (const auto &[key, id] : userInfo)
        map.insert(QString::fromStdString(key), QVariant::fromValue<qlonglong>(id));
    return TolmLink(map);
}

TolmLink TolmNotice::link() const
{
    return kind == Kind::destinationUnavailable ? TolmLink::sink(sinkID) : TolmLink::account(accountID);
}

std::string TolmNotice::threadIdentifier() const
{
    return kind == Kind::destinationUnavailable ? "sink-" + std::to_string(sinkID)
                                                : "account-" + std::to_string(accountID);
}

NoticeUserInfo TolmNotice::userInfo() const
{
    // The key is copied by pointer and length, so it needs no terminating null.
    if (kind == Kind::destinationUnavailable)
        return {{std::string(TolmLink::Key::sinkID.data(), TolmLink::Key::sinkID.size()), sinkID}};
    return {{std::string(TolmLink::Key::accountID.data(), TolmLink::Key::accountID.size()), accountID}};
}

} // namespace tolm
