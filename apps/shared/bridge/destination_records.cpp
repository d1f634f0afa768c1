// Writing the destination requests and reading the destination reply.
#include "bridge/destination_records.h"

#include "bridge/json_io.h"

namespace tolm {

// Writes the destination requests key by key and reads back the engine's description of a
// destination. A SinkRequest holds one of two cases in a variant, and its accessors and write()
// choose by the case held. The methods that change something work on a copy, so the original
// request stays as it was and changes can be chained; the check-only flag sits beside the variant
// and is carried along by each copy.
const std::vector<std::int64_t> &SinkRequest::accountIds() const
{
    return std::visit([](const auto &value) -> const std::vector<std::int64_t> & { return value.accountIds; },
                      m_value);
}

bool SinkRequest::encrypt() const
{
    if (const auto *local = std::get_if<Local>(&m_value))
        return local->encrypt;
    // Whatever is not Local must be S3; with a third case in the variant this std::get would
    // throw.
    return std::get<S3>(m_value).encrypt.value_or(false);
}

SinkRequest SinkRequest::withEncrypt(bool encrypt) const
{
    SinkRequest copy = *this;
    // False is stored as absent, so switching encryption on and off again for S3 leaves no
    // explicit false behind.
    if (auto *local = std::get_if<Local>(&copy.m_value))
        local->encrypt = encrypt;
    else
        std::get<S3>(copy.m_value).encrypt = encrypt ? std::optional<bool>(true) : std::nullopt;
    return copy;
}

SinkRequest SinkRequest::withAccountIds(std::vector<std::int64_t> accountIds) const
{
    SinkRequest copy = *this;
    // The visitor runs once, for the case held, so moving the list out of the parameter is enough.
    std::visit([&accountIds](auto &value) { value.accountIds = std::move(accountIds); }, copy.m_value);
    return copy;
}

SinkRequest SinkRequest::checkingOnly() const
{
    SinkRequest copy = *this;
    copy.m_checkOnly = true;
    return copy;
}

void SinkRequest::write(JsonOut &out) const
{
    // This branch has to return: falling through would reach std::get<S3> with a Local value and
    // throw.
    if (const auto *local = std::get_if<Local>(&m_value)) {
        out.put("kind", "local");
        out.put("label", local->label);
        out.put("path", local->path);
        out.put("prefix", local->prefix);
        out.put("account_ids", local->accountIds);
        // The engine reads a missing flag as false.
        if (local->encrypt)
            out.put("encrypt", true);
        if (m_checkOnly)
            out.put("check_only", true);
        return;
    }
    const S3 &s3 = std::get<S3>(m_value);
    out.put("kind", "s3");
    out.put("label", s3.label);
    out.put("preset", s3.preset);
    out.put("endpoint", s3.endpoint);
    out.put("region", s3.region);
    out.put("bucket", s3.bucket);
    out.put("account_id", s3.accountId);
    out.put("access_key_id", s3.accessKeyId);
    out.put("secret_access_key", s3.secretAccessKey);
    out.put("prefix", s3.prefix);
    out.put("account_ids", s3.accountIds);
    out.put("encrypt", s3.encrypt);
    // Written only when true, so an ordinary add carries no "check_only" key.
    if (m_checkOnly)
        out.put("check_only", true);
}

void SinkUpdate::write(JsonOut &out) const
{
    out.put("sink_id", sinkId);
    out.put("label", label);
    out.put("enabled", enabled);
    out.put("test", test);
    out.put("account_ids", accountIds);
}

SinkAdded::ObjectLock SinkAdded::ObjectLock::read(const JsonIn &in)
{
    // All three keys are optional, so an object with none of them still reads, as three absent
    // values.
    return ObjectLock{
        .mode = in.opt<std::string>("mode"),
        .days = in.opt<std::int64_t>("days"),
        .years = in.opt<std::int64_t>("years"),
    };
}

SinkAdded SinkAdded::read(const JsonIn &in)
{
    return SinkAdded{
        .sinkId = in.req<std::int64_t>("sink_id"),
        .kind = in.req<std::string>("kind"),
        .prefix = in.req<std::string>("prefix"),
        .versioning = in.req<std::string>("versioning"),
        .objectLock = in.opt<ObjectLock>("object_lock"),
        .warnings = in.req<std::vector<std::string>>("warnings"),
    };
}

} // namespace tolm
