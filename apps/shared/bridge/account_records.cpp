// Writing the account requests and reading the account replies.
#include "bridge/account_records.h"

#include "bridge/json_io.h"

namespace tolm {

// Turns account requests into the engine's JSON keys and its replies into records. The static
// makers fill only the fields of one sign-in method and leave the others absent; each write then
// hands every field to JsonOut under its key, nested records writing themselves. In the other
// direction the read functions build a whole record from JsonIn, so a caller gets either all
// required fields or a failure.
std::string_view AccountRequest::word(Provider provider)
{
    switch (provider) {
    case Provider::imap:
        return "imap";
    case Provider::gmail:
        return "gmail";
    case Provider::microsoft:
        return "microsoft";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "imap";
}

void AccountRequest::OAuthFinish::write(JsonOut &out) const
{
    out.put("request_id", requestId);
    out.put("redirect", redirect);
}

AccountRequest AccountRequest::microsoft(std::string username, OAuthFinish finish, std::optional<std::string> label,
                                         std::optional<std::int64_t> scheduleMinutes, std::vector<std::int64_t> sinkIds)
{
    AccountRequest request;
    request.provider = Provider::microsoft;
    request.username = std::move(username);
    request.oauth = std::move(finish);
    request.label = std::move(label);
    request.scheduleMinutes = scheduleMinutes;
    request.sinkIds = std::move(sinkIds);
    return request;
}

AccountRequest AccountRequest::forSetup() const
{
    AccountRequest copy = *this;
    copy.scheduleMinutes.reset();
    // Both schedule fields have to change: the interval is dropped and the manual schedule set
    // explicitly, so the request carries no second, conflicting statement. The work is done on a
    // copy, which leaves the chosen schedule in the original for the later AccountUpdate.
    copy.schedule = BackupSchedule::manual();
    return copy;
}

void AccountRequest::write(JsonOut &out) const
{
    out.put("provider", std::string(word(provider)));
    out.put("username", username);
    out.put("password", password);
    out.put("oauth", oauth);
    out.put("label", label);
    out.put("host", host);
    out.put("port", port);
    out.put("security", security);
    out.put("schedule_minutes", scheduleMinutes);
    out.put("schedule", schedule);
    out.put("sink_ids", sinkIds);
}

void AccountUpdate::Folder::write(JsonOut &out) const
{
    out.put("id", id);
    out.put("included", included);
}

bool AccountUpdate::isEmpty() const
{
    // The optionals are tested for presence, not value: enabled set to false, or sinkIds set to an
    // empty list, counts as a change. A folder list has no absent state, so there empty means
    // unchanged. The account id plays no part.
    return !label && !scheduleMinutes && !schedule && folders.empty() && !enabled && !sinkIds;
}

void AccountUpdate::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("label", label);
    out.put("schedule_minutes", scheduleMinutes);
    out.put("schedule", schedule);
    out.put("folders", folders);
    out.put("enabled", enabled);
    out.put("sink_ids", sinkIds);
}

ReauthRequest ReauthRequest::withPassword(std::int64_t accountId, SecretText password)
{
    // Leaves oauth absent, as microsoft() leaves password absent, so a request from either maker
    // carries one kind of credential.
    ReauthRequest request;
    request.accountId = accountId;
    request.password = std::move(password);
    return request;
}

ReauthRequest ReauthRequest::microsoft(std::int64_t accountId, AccountRequest::OAuthFinish finish)
{
    ReauthRequest request;
    request.accountId = accountId;
    request.oauth = std::move(finish);
    return request;
}

void ReauthRequest::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("password", password);
    out.put("oauth", oauth);
}

void OAuthBeginRequest::write(JsonOut &out) const
{
    out.put("username", username);
    out.put("tenant", tenant);
    out.put("client_id", clientId);
    if (redirectUri)
        out.put("redirect_uri", redirectUri);
}

OAuthBegun OAuthBegun::read(const JsonIn &in)
{
    return OAuthBegun{
        .requestId = in.req<std::string>("request_id"),
        .url = in.req<std::string>("url"),
        .redirectUri = in.req<std::string>("redirect_uri"),
        .callbackScheme = in.req<std::string>("callback_scheme"),
    };
}

AccountAdded::Folder AccountAdded::Folder::read(const JsonIn &in)
{
    return Folder{
        .id = in.req<std::int64_t>("id"),
        .name = in.req<std::string>("name"),
        .specialUse = in.opt<std::string>("special_use"),
        .included = in.req<bool>("included"),
    };
}

AccountAdded AccountAdded::read(const JsonIn &in)
{
    // The provider stays text because stored words such as "outlook" and "m365" have no
    // counterpart in AccountRequest::Provider.
    return AccountAdded{
        .accountId = in.req<std::int64_t>("account_id"),
        .provider = in.req<std::string>("provider"),
        .folders = in.req<std::vector<Folder>>("folders"),
        .warnings = in.req<std::vector<std::string>>("warnings"),
    };
}

} // namespace tolm
