// What a bridge call can fail with: the engine's own error, a reply that does
// not read as the record asked for, or a request that cannot be written as
// JSON (text that is not UTF-8). Decode and encode failures stay apart from
// TolmError on purpose: they are this library's faults, not the engine's.
#pragma once

#include "bridge/tolm_error.h"

#include <expected>
#include <string>
#include <variant>

namespace tolm {

struct DecodeError {
    std::string what;  // for example "folders[2].id: expected an integer"
    bool operator==(const DecodeError &) const = default;
};

struct EncodeError {
    std::string what;
    bool operator==(const EncodeError &) const = default;
};

class BridgeError {
public:
    BridgeError(TolmError error) : m_error(std::move(error)) {}
    BridgeError(DecodeError error) : m_error(std::move(error)) {}
    BridgeError(EncodeError error) : m_error(std::move(error)) {}

    // The engine's error, or nothing for a decode or encode failure.
    const TolmError *engine() const { return std::get_if<TolmError>(&m_error); }
    bool isDecode() const { return std::holds_alternative<DecodeError>(m_error); }
    bool isEncode() const { return std::holds_alternative<EncodeError>(m_error); }
    // The engine's code, or `internal` for this library's own failures.
    TolmError::Code code() const;
    std::string description() const;

    bool operator==(const BridgeError &) const = default;

private:
    std::variant<TolmError, DecodeError, EncodeError> m_error;
};

template <typename T>
using Result = std::expected<T, BridgeError>;

// Result of a call that answers nothing.
using Done = Result<void>;

} // namespace tolm
