// AgentBuild: which build a program is, and the two small JSON forms the
// agent answers with. The agent states its build in its reply to "ping", so
// the application can notice an agent of another build; it answers
// "restart" with what it will do. Builds are exact strings ("CFBundleVersion"
// of the app info): equal or different, never older or newer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tolm {

class JsonIn;

namespace AgentBuild {

// The ping reply's json.
struct Identity {
    bool agent = false;                // required when reading
    std::optional<std::string> build;  // left out when absent

    static Identity read(const JsonIn &in);
    bool operator==(const Identity &) const = default;
};

// What the application concludes from a ping reply.
struct Verdict {
    enum class Kind { differs, same, legacy };
    Kind kind = Kind::same;
    std::string agentBuild;  // for `differs` only

    static Verdict differs(std::string agentBuild) { return {Kind::differs, std::move(agentBuild)}; }
    static Verdict same() { return {Kind::same, {}}; }
    // An agent that identifies itself without a build.
    static Verdict legacy() { return {Kind::legacy, {}}; }
    bool operator==(const Verdict &) const = default;
};

enum class RestartDecision { stop, waitForIdle, notNeeded };

// The build this process was started with (the compiled app info).
std::optional<std::string> running();

// The build of the program as it is on disk now: "CFBundleVersion" of its
// info file, read afresh. A missing, unreadable or malformed file, or a value
// that is not a string, gives nothing.
std::optional<std::string> onDisk(const std::filesystem::path &program);

// {"agent":true,"build":"..."} without spaces; no "build" member without a
// build; "{\"agent\":true}" should the build not be writable as JSON.
std::string pingJSON(const std::optional<std::string> &build);

// The identity in a ping reply: code 0 and a json that reads as an Identity
// with `agent` true; nothing otherwise.
std::optional<Identity> identity(std::int32_t code, const std::optional<std::string> &json);

// The same for any reply record with `code` and `json` members.
template <typename Response>
std::optional<Identity> identity(const Response &reply)
{
    return identity(reply.code, reply.json);
}

// Both builds known and different: stop, or wait for the job when busy.
// Anything else: not needed.
RestartDecision restartDecision(const std::optional<std::string> &running,
                                const std::optional<std::string> &onDisk, bool busy);

// {"restart":"now"}, {"restart":"after_job"}, {"restart":"watching"}.
std::string restartJSON(RestartDecision decision);

} // namespace AgentBuild
} // namespace tolm
