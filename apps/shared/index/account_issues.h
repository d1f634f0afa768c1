// AccountIssue: the problems of an account that the windows show, made from
// its error rows and retry counts, each with a suggested action, whether it
// needs the user's attention and whether it stops backups. StaleReason is
// the likely cause of a backup that has not run for too long.
#pragma once

#include "index/dashboard.h"
#include "services/calendar.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm {

enum class StaleReason { backgroundOff, waitingForPower, meteredNetwork, needsPassword, needsSignIn };

// "background_off", "waiting_for_power" and so on.
std::string_view rawValue(StaleReason reason);
std::optional<StaleReason> staleReasonFromRawValue(std::string_view text);

struct AccountIssue {
    enum class Type {
        wrongPassword,
        gmailAppPasswordNeeded,
        signInAgain,
        adminConsentRequired,
        appRegistrationRejected,
        imapDisabled,
        offline,
        secureConnectionFailed,
        clockWrong,  // the server's certificate is not valid yet by this computer's clock
        serverBusy,
        connectionLost,
        cannotConnect,
        gmailAllMailHidden,
        massDeletionHeld,
        diskFull,
        dailyLimitReached,    // gmail
        foldersSkipped,       // count
        messagesRetrying,     // count
        messagesQuarantined,  // count
        messagesTooLarge,     // count, bytes and folder of the largest
        noRecentBackup,       // days, reason
    };

    enum class Action {
        none,
        checkPassword,
        createGmailAppPassword,
        signInAgain,
        askAdministrator,
        checkInternet,
        checkServerSettings,
        showAllMailInGmail,
        makeSpace,
        checkBackups,
        checkClock,
    };

    // The error kinds recognised here.
    struct Kind {
        static constexpr std::string_view connect = "connect";
        static constexpr std::string_view interrupted = "interrupted";
        static constexpr std::string_view quota = "quota";
        static constexpr std::string_view folder = "folder";
        static constexpr std::string_view noAllMail = "no_all_mail";
        static constexpr std::string_view massVanish = "mass_vanish";
        // The engine's record of a backup it stopped on a full disk (no
        // issue of its own: the disk rule tells it).
        static constexpr std::string_view diskFull = "disk_full";
    };

    Type type = Type::cannotConnect;
    bool gmail = false;                 // dailyLimitReached
    int count = 0;                      // foldersSkipped, messagesRetrying, messagesQuarantined
    int days = 0;                       // noRecentBackup
    std::optional<StaleReason> reason;  // noRecentBackup
    std::int64_t bytes = 0;             // messagesTooLarge
    std::string folder{};               // messagesTooLarge
    // offline: the server that does not answer while this computer reaches
    // the internet (empty: the connection may be what fails).
    std::string server{};
    // diskFull: told beside the backup's own cause or outcome (the next
    // backup stops on it), not as what stopped the backup.
    bool aside = false;

    static AccountIssue of(Type type) { return {type, false, 0, 0, std::nullopt}; }
    static AccountIssue dailyLimitReached(bool gmail) { return {Type::dailyLimitReached, gmail, 0, 0, std::nullopt}; }
    static AccountIssue foldersSkipped(int count) { return {Type::foldersSkipped, false, count, 0, std::nullopt}; }
    static AccountIssue messagesRetrying(int count) { return {Type::messagesRetrying, false, count, 0, std::nullopt}; }
    static AccountIssue messagesQuarantined(int count)
    {
        return {Type::messagesQuarantined, false, count, 0, std::nullopt};
    }
    static AccountIssue messagesTooLarge(int count, std::int64_t bytes, std::string folder)
    {
        return {Type::messagesTooLarge, false, count, 0, std::nullopt, bytes, std::move(folder)};
    }
    static AccountIssue noRecentBackup(int days, std::optional<StaleReason> reason)
    {
        return {Type::noRecentBackup, false, 0, days, reason};
    }
    static AccountIssue diskFull(bool aside)
    {
        AccountIssue issue = of(Type::diskFull);
        issue.aside = aside;
        return issue;
    }

    Action action() const;
    bool needsAttention() const;
    bool blocksBackups() const;
    // The issue names a cause of a failed backup that lies with the
    // connection, the sign-in or the server, not with this computer's disk.
    bool hasCauseBeyondThisComputer() const;

    // The issue one error row stands for, if any. The account signs in with
    // OAuth when `authKind` begins with "oauth"; it is a Gmail account when
    // `provider` is "gmail".
    static std::optional<AccountIssue> from(const ErrorRecord &error, std::string_view provider,
                                            std::string_view authKind);

    // Whether the server of an account that cannot be reached is what fails,
    // rather than this computer's connection: never while NetworkManager
    // says the computer is offline; always while it says online; without its
    // word, when another account reached its own server.
    static bool serverIsTheProblem(std::optional<bool> computerOnline, bool anotherServerAnswers);
    // A server account whose newest backup ended well or in part, with no
    // error saying its server cannot be reached.
    static bool reachesItsServer(const AccountRecord &record);

    // The account's issues: one per distinct issue of its errors, then the
    // folder, retrying, quarantined and too-large counts; those needing attention
    // first, each group in that order.
    static std::vector<AccountIssue> issues(const AccountRecord &record);

    bool operator==(const AccountIssue &) const = default;
};

} // namespace tolm
