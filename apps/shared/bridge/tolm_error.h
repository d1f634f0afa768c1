// TolmError: the one error value for a failure of the engine, whether the
// engine ran in this process or the agent answered. It keeps the engine's
// status, English message and reason word exactly as received, so models can
// decide on the code and the reason without reading text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

class TolmError {
public:
    // The engine's codes 1-12, in their order.
    enum class Code : std::int32_t {
        invalidArgument = 1,
        notInitialized,
        busy,
        notFound,
        auth,
        network,
        storage,
        keychain,
        destination,
        unsupported,
        panic,
        internal,
    };

    TolmError(std::int32_t rawCode, std::string message, std::optional<std::string> reason);

    // The case for 1-12, nothing for any other number.
    static std::optional<Code> codeFromRaw(std::int32_t raw);

    std::int32_t rawCode() const { return m_rawCode; }
    // The case of rawCode, or `internal` for any number outside 1-12.
    Code code() const;
    const std::string &message() const { return m_message; }
    const std::optional<std::string> &reason() const { return m_reason; }

    // "TolmError(5, login_rejected): M", "TolmError(4): M".
    std::string description() const;

    // The reason word of a storage failure because the disk with the
    // engine's data is full.
    static constexpr const char *diskFullReason = "disk_full";
    // A server certificate not valid yet by this computer's clock.
    static constexpr const char *clockReason = "clock";
    // The index file is damaged, or cannot be opened or written.
    static constexpr const char *indexDamagedReason = "index_damaged";
    static constexpr const char *indexUnavailableReason = "index_unavailable";
    bool isDiskFull() const { return m_reason && *m_reason == diskFullReason; }

    bool operator==(const TolmError &) const = default;

private:
    std::int32_t m_rawCode;
    std::string m_message;
    std::optional<std::string> m_reason;
};

} // namespace tolm
