// The agent's build identity and its restart reply.
#include "services/agent_build.h"

#include "bridge/json_io.h"
#include "services/app_info.h"

namespace tolm::AgentBuild {

// Writes and reads the agent's ping reply, and decides whether a running agent should stop because
// another build is on disk. pingJSON() forms the reply and identity() reads it back through
// Identity::read(). restartDecision() works on two build strings, the kind running() and onDisk()
// return, and restartJSON() words its result.
Identity Identity::read(const JsonIn &in)
{
    return {in.req<bool>("agent"), in.opt<std::string>("build")};
}

std::optional<std::string> running()
{
    return AppInfo::compiled().build();
}

std::optional<std::string> onDisk(const std::filesystem::path &program)
{
    const auto info = AppInfo::readFile(AppInfo::infoFileOf(program));
    if (!info)
        return std::nullopt;
    return info->build();
}

std::string pingJSON(const std::optional<std::string> &build)
{
    nlohmann::ordered_json json = {{"agent", true}};
    if (build)
        json["build"] = *build;
    // dump() throws when the build is not valid UTF-8; the reply then still identifies the agent,
    // without a build.
    try {
        return json.dump();
    } catch (const nlohmann::json::exception &) {
        return R"({"agent":true})";
    }
}

std::optional<Identity> identity(std::int32_t code, const std::optional<std::string> &json)
{
    if (code != 0 || !json)
        return std::nullopt;
    auto decoded = decodeRecord<Identity>(*json);
    if (!decoded || !decoded->agent)
        return std::nullopt;
    return *decoded;
}

RestartDecision restartDecision(const std::optional<std::string> &running,
                                const std::optional<std::string> &onDisk, bool busy)
{
    // A build unknown on either side is no reason to stop. "41" against "42" gives stop, or
    // waitForIdle when busy, and so does "42" against "41".
    if (running && onDisk && *running != *onDisk)
        return busy ? RestartDecision::waitForIdle : RestartDecision::stop;
    return RestartDecision::notNeeded;
}

std::string restartJSON(RestartDecision decision)
{
    switch (decision) {
    case RestartDecision::stop:
        return R"({"restart":"now"})";
    case RestartDecision::waitForIdle:
        return R"({"restart":"after_job"})";
    case RestartDecision::notNeeded:
        break;
    }
    return R"({"restart":"watching"})";
}

} // namespace tolm::AgentBuild
