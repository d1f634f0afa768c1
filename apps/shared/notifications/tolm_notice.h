// TolmNotice: one notice the notification policy has chosen to post, with
// the account or destination it concerns, the place a click on it opens,
// the text that groups the notices of one subject and the payload the
// notification carries.
#pragma once

#include "index/account_issues.h"
#include "services/tolm_link.h"

#include <map>
#include <string>
#include "services/calendar.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

// A notification's payload: "account_id" or "sink_id" → the id.
using NoticeUserInfo = std::map<std::string, std::int64_t>;

// The link a click on a notification with this payload opens.
TolmLink linkOf(const NoticeUserInfo &userInfo);

struct TolmNotice {
    enum class Kind {
        firstCopyFinished,
        failingAccount,
        diskFull,
        destinationUnavailable,
        noRecentBackup,
        passwordRefused,  // the server no longer accepts the account's password
    };

    Kind kind = Kind::firstCopyFinished;
    std::int64_t accountID = 0;  // every kind but destinationUnavailable
    std::int64_t sinkID = 0;     // destinationUnavailable
    int failures = 0;            // failingAccount: failed backups in a row
    Instant since{};             // destinationUnavailable: when the outage was first seen
    int days = 0;                // noRecentBackup
    std::optional<StaleReason> reason;  // noRecentBackup
    // diskFull: the disk is told beside the backup's own cause or outcome
    // (the next backup stops on it), not as what stopped the backup.
    bool aside = false;

    static TolmNotice firstCopyFinished(std::int64_t accountID);
    static TolmNotice failingAccount(std::int64_t accountID, int failures);
    static TolmNotice diskFull(std::int64_t accountID, bool aside = false);
    static TolmNotice destinationUnavailable(std::int64_t sinkID, Instant since);
    static TolmNotice noRecentBackup(std::int64_t accountID, int days, std::optional<StaleReason> reason);
    static TolmNotice passwordRefused(std::int64_t accountID);

    // The destination's page for destinationUnavailable, the account's for
    // every other kind.
    TolmLink link() const;
    // "sink-<id>" or "account-<id>".
    std::string threadIdentifier() const;
    // One entry: "sink_id" → the destination, or "account_id" → the account.
    NoticeUserInfo userInfo() const;

    bool operator==(const TolmNotice &) const = default;
};

} // namespace tolm
