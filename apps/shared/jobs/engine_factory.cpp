// EngineFactory helpers: see engine_factory.h.
#include "jobs/engine_factory.h"

namespace tolm {

// Gets an engine client from a factory and uses it to find or start a job. startOrFollow() obtains
// its client through clientOf() and calls `start` only if it was not asked to follow or
// runningJobOf() found nothing.
Result<EngineClient> clientOf(const EngineFactory &engine)
{
    // Calling an empty std::function would throw, so it is turned into an ordinary error.
    if (!engine)
        return std::unexpected(BridgeError(TolmError(2, "no engine to ask", std::nullopt)));
    return engine();
}

std::optional<std::int64_t> runningJobOf(const EngineClient &client, std::string_view kind, std::int64_t accountId)
{
    const auto status = client.status();
    // An unreadable status looks like no running job, so startOrFollow() then goes on to call
    // `start`.
    if (!status)
        return std::nullopt;
    for (const auto &job : status->jobs)
        if (job.kind == kind && job.accountId == accountId && job.isRunning())
            return job.jobId;
    return std::nullopt;
}

JobStart startOrFollow(const EngineFactory &engine, std::string_view kind, std::int64_t accountId, bool followRunning,
                       const std::function<Result<std::int64_t>(EngineClient &)> &start)
{
    JobStart reply;
    auto client = clientOf(engine);
    if (!client) {
        reply.error = client.error();
        return reply;
    }
    if (followRunning) {
        if (const auto running = runningJobOf(*client, kind, accountId)) {
            reply.jobId = *running;
            return reply;
        }
    }
    if (auto started = start(*client))
        reply.jobId = *started;
    else
        reply.error = started.error();
    return reply;
}

} // namespace tolm
