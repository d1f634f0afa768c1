// Reading and writing the engine's JSON records.
//
// Writing: JsonOut puts keys in the order a record lists them and leaves an
// absent optional out (never null). Reading: JsonIn is lenient the way the
// engine's replies need: unknown keys are ignored, a missing or null optional
// reads as absent, a missing required key or a value of the wrong type fails
// with the path of the key ("folders[2].id: expected an integer").
//
// A record takes part by declaring
//     void write(JsonOut &out) const;            // request records
//     static T read(const JsonIn &in);           // reply records
// and encodeRecord / decodeRecord turn it into text and back.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/secret_text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tolm {

namespace detail {
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type { using Value = T; };

// Thrown inside one decode only; decodeRecord turns it into a DecodeError.
struct DecodeFailure {
    std::string what;
};
} // namespace detail

class JsonOut {
public:
    JsonOut() : m_json(nlohmann::ordered_json::object()) {}

    template <typename T>
    void put(std::string_view key, const T &value)
    {
        if constexpr (detail::IsOptional<T>::value) {
            if (value)
                put(key, *value);
        } else {
            m_json[std::string(key)] = toJson(value);
        }
    }

    const nlohmann::ordered_json &json() const { return m_json; }
    nlohmann::ordered_json &json() { return m_json; }

    template <typename T>
    static nlohmann::ordered_json toJson(const T &value)
    {
        if constexpr (std::is_same_v<T, SecretText>) {
            return value.reveal();
        } else if constexpr (detail::IsVector<T>::value) {
            auto array = nlohmann::ordered_json::array();
            for (const auto &element : value)
                array.push_back(toJson(element));
            return array;
        } else if constexpr (requires(const T &record, JsonOut &out) { record.write(out); }) {
            JsonOut nested;
            value.write(nested);
            return std::move(nested.m_json);
        } else {
            return nlohmann::ordered_json(value);
        }
    }

private:
    nlohmann::ordered_json m_json;
};

class JsonIn {
public:
    explicit JsonIn(const nlohmann::json &json, std::string path = {}) : m_json(json), m_path(std::move(path)) {}

    const nlohmann::json &json() const { return m_json; }
    const std::string &path() const { return m_path; }
    bool has(std::string_view key) const;

    // A required key: present, not null, of the right type.
    template <typename T>
    T req(std::string_view key) const
    {
        const nlohmann::json *value = find(key);
        if (!value || value->is_null())
            fail(key, "missing");
        return convert<T>(*value, childPath(key));
    }

    // An optional key: missing or null reads as absent; any other value must
    // have the right type.
    template <typename T>
    std::optional<T> opt(std::string_view key) const
    {
        const nlohmann::json *value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        return convert<T>(*value, childPath(key));
    }

    // A key whose absence (or null) means the given default.
    template <typename T>
    T get(std::string_view key, T fallback) const
    {
        auto value = opt<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    // Converts one value, with `path` naming it in errors.
    template <typename T>
    static T convert(const nlohmann::json &value, const std::string &path)
    {
        if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean())
                failAt(path, "expected true or false");
            return value.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (!value.is_number_integer())
                failAt(path, "expected an integer");
            if (value.is_number_unsigned()) {
                auto number = value.get<std::uint64_t>();
                if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    failAt(path, "integer out of range");
                return static_cast<T>(number);
            }
            auto number = value.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                failAt(path, "integer out of range");
            return static_cast<T>(number);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!value.is_number())
                failAt(path, "expected a number");
            return value.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string())
                failAt(path, "expected text");
            return value.get<std::string>();
        } else if constexpr (std::is_same_v<T, SecretText>) {
            if (!value.is_string())
                failAt(path, "expected text");
            return SecretText(value.get<std::string>());
        } else if constexpr (std::is_same_v<T, nlohmann::json>) {
            return value;
        } else if constexpr (detail::IsVector<T>::value) {
            if (!value.is_array())
                failAt(path, "expected an array");
            T list;
            list.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i)
                list.push_back(convert<typename detail::IsVector<T>::Element>(value[i], path + "[" + std::to_string(i) + "]"));
            return list;
        } else {
            if (!value.is_object())
                failAt(path, "expected an object");
            return T::read(JsonIn(value, path));
        }
    }

    [[noreturn]] void fail(std::string_view key, std::string_view what) const;
    [[noreturn]] static void failAt(const std::string &path, std::string_view what);

private:
    const nlohmann::json *find(std::string_view key) const;
    std::string childPath(std::string_view key) const;

    const nlohmann::json &m_json;
    std::string m_path;
};

// Overwrites every text value in a parsed or built tree (secrets in replies
// and requests must not stay behind in freed memory).
void wipeStrings(nlohmann::json &json) noexcept;
void wipeStrings(nlohmann::ordered_json &json) noexcept;

// The compact JSON text of a record; fails only on text that is not UTF-8.
// The text is a SecretText because requests carry passwords and keys.
template <typename T>
Result<SecretText> encodeRecord(const T &record)
{
    auto json = JsonOut::toJson(record);
    Result<SecretText> result = std::unexpected(EncodeError{});
    try {
        result = SecretText(json.dump());
    } catch (const nlohmann::json::exception &error) {
        result = std::unexpected(EncodeError{error.what()});
    }
    wipeStrings(json);
    return result;
}

// Parses reply text (an empty reply does not parse).
Result<nlohmann::json> parseReply(std::string_view text);

// Reads a record from reply text.
template <typename T>
Result<T> decodeRecord(std::string_view text)
{
    auto parsed = parseReply(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    Result<T> result = std::unexpected(DecodeError{});
    try {
        result = JsonIn::convert<T>(*parsed, "");
    } catch (const detail::DecodeFailure &failure) {
        result = std::unexpected(DecodeError{failure.what});
    }
    wipeStrings(*parsed);
    return result;
}

// Reads a record from an already parsed value.
template <typename T>
Result<T> decodeValue(const nlohmann::json &json, const std::string &path = {})
{
    try {
        return JsonIn::convert<T>(json, path);
    } catch (const detail::DecodeFailure &failure) {
        return std::unexpected(DecodeError{failure.what});
    }
}

} // namespace tolm
