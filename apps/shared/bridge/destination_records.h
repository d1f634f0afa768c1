// The records of the engine's destination calls: adding a destination (a
// local or external folder, or an S3-compatible bucket), changing one, and
// the description of a destination the engine sends back after adding or
// testing it.
//
// The engine refuses request keys it does not know, so the requests write
// exactly the keys of its records, in the order listed here.
#pragma once

#include "bridge/secret_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// The request of "sink_add": one flat object tagged by "kind".
class SinkRequest {
public:
    struct Local {
        std::string label{};
        std::string path{};
        std::optional<std::string> prefix{}; // absent: the engine's default prefix
        std::vector<std::int64_t> accountIds{};
        bool encrypt = false;              // written only when true
    };

    struct S3 {
        std::string label{};
        std::optional<std::string> preset{};    // a provider preset builds the endpoint
        std::optional<std::string> endpoint{};  // used when no preset is given
        std::optional<std::string> region{};
        std::string bucket{};
        std::optional<std::string> accountId{}; // the provider's account id, for presets that need it
        std::string accessKeyId{};
        SecretText secretAccessKey{};
        std::optional<std::string> prefix{};
        std::vector<std::int64_t> accountIds{};
        std::optional<bool> encrypt{};
    };

    using Case = std::variant<Local, S3>;

    SinkRequest(Local local) : m_value(std::move(local)) {}
    SinkRequest(S3 s3) : m_value(std::move(s3)) {}

    const Case &value() const { return m_value; }

    // The accounts routed to the destination, in either case.
    const std::vector<std::int64_t> &accountIds() const;
    // Whether the copies are encrypted: an S3 request's absent flag is false.
    bool encrypt() const;

    // A copy with the flag changed; for S3, false leaves the flag absent.
    SinkRequest withEncrypt(bool encrypt) const;
    // A copy routed to these accounts instead.
    SinkRequest withAccountIds(std::vector<std::int64_t> accountIds) const;
    // A copy that asks the engine only to check the place (no key set
    // needed, no write test, nothing stored).
    SinkRequest checkingOnly() const;

    void write(JsonOut &out) const;

private:
    Case m_value;
    bool m_checkOnly = false;
};

// The request of "sink_update": the destination and what changes.
struct SinkUpdate {
    std::int64_t sinkId = 0;
    std::optional<std::string> label{};
    std::optional<bool> enabled{};
    std::optional<bool> test{};                             // run the write test again
    std::optional<std::vector<std::int64_t>> accountIds{};  // the whole new set; [] is not the same as absent

    void write(JsonOut &out) const;
    bool operator==(const SinkUpdate &) const = default;
};

// The reply of "sink_add", and of "sink_update" when it describes the
// destination.
struct SinkAdded {
    // Object-lock retention of a bucket; also the shape of the stored
    // capability record's "object_lock".
    struct ObjectLock {
        std::optional<std::string> mode{};
        std::optional<std::int64_t> days{};
        std::optional<std::int64_t> years{};

        static ObjectLock read(const JsonIn &in);
        bool operator==(const ObjectLock &) const = default;
    };

    std::int64_t sinkId = 0;
    std::string kind{};       // "local" or "s3"
    std::string prefix{};
    std::string versioning{}; // the probe's word
    std::optional<ObjectLock> objectLock{};
    std::vector<std::string> warnings{};

    static SinkAdded read(const JsonIn &in);
    bool operator==(const SinkAdded &) const = default;
};

} // namespace tolm
