// The records of verifying an account's saved mail: the request, the reply to
// a started verification and the result the finished job leaves in its status.
//
// Plain values; any thread.
#pragma once

#include <cstdint>

namespace tolm {

class JsonOut;
class JsonIn;

// Request of "verify".
struct VerifyRequest {
    std::int64_t accountId = 0;
    bool deep = false; // also read every stored message back

    void write(JsonOut &out) const;
    bool operator==(const VerifyRequest &) const = default;
};

// Reply of "verify".
struct VerifyStarted {
    std::int64_t jobId = 0;
    std::int64_t accountId = 0;

    static VerifyStarted read(const JsonIn &in);
    bool operator==(const VerifyStarted &) const = default;
};

// Result of a finished "verify" job.
struct VerifyResult {
    std::int64_t accountId = 0;
    std::int64_t discrepancies = 0;
    bool consistent = false;
    bool aborted = false;

    static VerifyResult read(const JsonIn &in);
    bool operator==(const VerifyResult &) const = default;
};

} // namespace tolm
