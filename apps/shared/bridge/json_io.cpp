// The lenient reader's key look-up and errors, reply parsing, and wiping.
#include "bridge/json_io.h"

namespace tolm {

// Finds keys in a parsed reply and reports what is wrong with one by throwing
// detail::DecodeFailure. The decodeRecord and decodeValue templates catch that exception, so fail
// and failAt belong beneath one of them.
bool JsonIn::has(std::string_view key) const
{
    const nlohmann::json *value = find(key);
    return value && !value->is_null();
}

const nlohmann::json *JsonIn::find(std::string_view key) const
{
    if (!m_json.is_object())
        return nullptr;
    auto it = m_json.find(key);
    return it == m_json.end() ? nullptr : &*it;
}

std::string JsonIn::childPath(std::string_view key) const
{
    // At the root the path is empty and "id" stays "id"; beneath "folders[2]" it becomes
    // "folders[2].id".
    return m_path.empty() ? std::string(key) : m_path + "." + std::string(key);
}

void JsonIn::fail(std::string_view key, std::string_view what) const
{
    failAt(childPath(key), what);
}

void JsonIn::failAt(const std::string &path, std::string_view what)
{
    throw detail::DecodeFailure{(path.empty() ? std::string("reply") : path) + ": " + std::string(what)};
}

namespace {
template <typename Json>
void wipeTree(Json &json) noexcept
{
    if (json.is_string()) {
        // get_ref hands out the string stored in the tree, so its own text is overwritten instead
        // of a copy.
        wipe(json.template get_ref<std::string &>());
    } else if (json.is_structured()) {
        for (auto &child : json)
            wipeTree(child);
    }
}
} // namespace

void wipeStrings(nlohmann::json &json) noexcept { wipeTree(json); }
void wipeStrings(nlohmann::ordered_json &json) noexcept { wipeTree(json); }

Result<nlohmann::json> parseReply(std::string_view text)
{
    // Without exceptions, bad text yields a discarded value, tested next.
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::unexpected(DecodeError{text.empty() ? "empty reply" : "reply is not JSON"});
    return json;
}

} // namespace tolm
