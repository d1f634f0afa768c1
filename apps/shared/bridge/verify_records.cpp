// Writing and reading the verification records.
#include "bridge/verify_records.h"

#include "bridge/json_io.h"

namespace tolm {

void VerifyRequest::write(JsonOut &out) const
{
    // Both keys are written on every request, so `deep` is stated even when it is false.
    out.put("account_id", accountId);
    out.put("deep", deep);
}

VerifyStarted VerifyStarted::read(const JsonIn &in)
{
    // Designated initializers must follow the order in which the struct declares its members, so
    // reordering the fields there means reordering them here.
    return VerifyStarted{
        .jobId = in.req<std::int64_t>("job_id"),
        .accountId = in.req<std::int64_t>("account_id"),
    };
}

VerifyResult VerifyResult::read(const JsonIn &in)
{
    // `consistent` and `aborted` are read from their own keys and not worked out from the count of
    // discrepancies, so the record passes on what was reported.
    return VerifyResult{
        .accountId = in.req<std::int64_t>("account_id"),
        .discrepancies = in.req<std::int64_t>("discrepancies"),
        .consistent = in.req<bool>("consistent"),
        .aborted = in.req<bool>("aborted"),
    };
}

} // namespace tolm
