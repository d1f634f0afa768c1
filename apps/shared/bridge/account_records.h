// The records of the engine's account calls: adding an account, changing
// it, signing it in again and beginning a Microsoft sign-in, and the two
// replies read back (the account just added, the begun sign-in).
//
// The engine refuses request keys it does not know, so each request writes
// exactly the keys of its engine record, in the order listed here; an absent
// optional is left out.
#pragma once

#include "bridge/backup_schedule.h"
#include "bridge/secret_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// The request of "account_add".
struct AccountRequest {
    enum class Provider { imap, gmail, microsoft };

    // A finished Microsoft sign-in: the handle of the begun sign-in and the
    // redirect address the browser ended on (its query carries the
    // authorisation code, hence secret).
    struct OAuthFinish {
        std::string requestId{};
        SecretText redirect{};

        void write(JsonOut &out) const;
        bool operator==(const OAuthFinish &) const = default;
    };

    Provider provider = Provider::imap;
    std::string username{};                        // the mail address for Gmail and Microsoft
    std::optional<SecretText> password{};          // IMAP password or Gmail app password
    std::optional<OAuthFinish> oauth{};
    std::optional<std::string> label{};
    std::optional<std::string> host{};
    std::optional<std::uint16_t> port{};
    std::optional<std::string> security{};         // passed through as given
    std::optional<std::int64_t> scheduleMinutes{};
    std::optional<BackupSchedule> schedule{};
    std::vector<std::int64_t> sinkIds{};           // always written, also when empty

    // "imap", "gmail", "microsoft".
    static std::string_view word(Provider provider);

    static AccountRequest microsoft(std::string username, OAuthFinish finish, std::optional<std::string> label,
                                    std::optional<std::int64_t> scheduleMinutes, std::vector<std::int64_t> sinkIds);

    // The request the add-account action sends: the same account on the
    // manual schedule (no interval); the chosen schedule follows later in an
    // AccountUpdate.
    AccountRequest forSetup() const;

    void write(JsonOut &out) const;
};

// The request of "account_update". Only the account id is needed; every
// other field states a change.
struct AccountUpdate {
    struct Folder {
        std::int64_t id = 0;
        bool included = false;

        void write(JsonOut &out) const;
        bool operator==(const Folder &) const = default;
    };

    std::int64_t accountId = 0;
    std::optional<std::string> label{};
    std::optional<std::int64_t> scheduleMinutes{};
    std::optional<BackupSchedule> schedule{};
    std::vector<Folder> folders{};                     // always written, [] when nothing changes
    std::optional<bool> enabled{};
    std::optional<std::vector<std::int64_t>> sinkIds{}; // the whole new set; [] is not the same as absent

    // True when the update asks for no change.
    bool isEmpty() const;

    void write(JsonOut &out) const;
    bool operator==(const AccountUpdate &) const = default;
};

// The request of "account_reauth": a new password, or a finished Microsoft
// sign-in.
struct ReauthRequest {
    std::int64_t accountId = 0;
    std::optional<SecretText> password{};
    std::optional<AccountRequest::OAuthFinish> oauth{};

    static ReauthRequest withPassword(std::int64_t accountId, SecretText password);
    static ReauthRequest microsoft(std::int64_t accountId, AccountRequest::OAuthFinish finish);

    void write(JsonOut &out) const;
    bool operator==(const ReauthRequest &) const = default;
};

// The request of "oauth_begin".
struct OAuthBeginRequest {
    std::string username{};
    std::optional<std::string> tenant{};   // absent: the engine's default tenant
    std::optional<std::string> clientId{}; // absent: the built-in client id
    std::optional<std::string> redirectUri{}; // absent: the engine's own redirect

    void write(JsonOut &out) const;
};

// The reply of "oauth_begin".
struct OAuthBegun {
    std::string requestId{};      // the pending sign-in, held by the engine that answered
    std::string url{};            // to open in the browser
    std::string redirectUri{};
    std::string callbackScheme{}; // the scheme the browser session waits for

    static OAuthBegun read(const JsonIn &in);
    bool operator==(const OAuthBegun &) const = default;
};

// The reply of "account_add".
struct AccountAdded {
    struct Folder {
        std::int64_t id = 0;
        std::string name{};
        std::optional<std::string> specialUse{};
        bool included = false;

        static Folder read(const JsonIn &in);
        bool operator==(const Folder &) const = default;
    };

    std::int64_t accountId = 0;
    std::string provider{}; // as stored: "imap", "gmail", "outlook", "m365"
    std::vector<Folder> folders{};
    std::vector<std::string> warnings{};

    static AccountAdded read(const JsonIn &in);
    bool operator==(const AccountAdded &) const = default;
};

} // namespace tolm
