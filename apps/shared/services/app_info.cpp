// The app-info keys: the compiled copy and the files beside the programs.
#include "services/app_info.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tolm {

namespace detail {
// Holds the program's keys as one JSON object, taken from the compiled text or from a file on
// disk. Both ways parse without exceptions and accept only an object, but fromJson() answers bad
// text with an empty AppInfo and readFile() with nothing, so its callers can tell a bad file from
// one without keys. string() then looks up single values.
extern const char *const compiledAppInfo;  // written by the build
}

namespace {
constexpr std::size_t maximumInfoFileSize = 64 * 1024;
}

struct AppInfo::Keys {
    nlohmann::json object = nlohmann::json::object();
};

AppInfo::AppInfo() : m_keys(std::make_unique<Keys>()) {}
AppInfo::~AppInfo() = default;
AppInfo::AppInfo(const AppInfo &other) : m_keys(std::make_unique<Keys>(*other.m_keys)) {}
AppInfo &AppInfo::operator=(const AppInfo &other)
{
    *m_keys = *other.m_keys;
    return *this;
}
// The source gets fresh, empty keys, because the other methods use m_keys without a null check.
AppInfo::AppInfo(AppInfo &&other) noexcept : m_keys(std::exchange(other.m_keys, std::make_unique<Keys>())) {}
AppInfo &AppInfo::operator=(AppInfo &&other) noexcept
{
    // Swapping keeps both pointers set; the source ends up with this object's former keys.
    std::swap(m_keys, other.m_keys);
    return *this;
}

const AppInfo &AppInfo::compiled()
{
    static const AppInfo info = fromJson(detail::compiledAppInfo);
    return info;
}

AppInfo AppInfo::fromJson(std::string_view text)
{
    AppInfo info;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object())
        info.m_keys->object = std::move(parsed);
    return info;
}

std::optional<AppInfo> AppInfo::readFile(const std::filesystem::path &path)
{
    // O_NONBLOCK keeps open from hanging on a FIFO without a writer; the fstat test below then
    // reads regular files only.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
            // Stops at the first block past the limit, so a huge file is not read whole. Exactly
            // 65536 bytes still pass; 65537 are refused below.
            if (text.size() > maximumInfoFileSize)
                break;
        }
    }
    ::close(fd);
    if (text.empty() || text.size() > maximumInfoFileSize)
        return std::nullopt;
    // With exceptions off, a syntax error gives a discarded value, which is not an object.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    AppInfo info;
    info.m_keys->object = std::move(parsed);
    return info;
}

std::filesystem::path AppInfo::infoFileOf(const std::filesystem::path &program)
{
    std::filesystem::path file = program;
    // Appends to the name itself, where /= would add a path component: "bin/tool" becomes
    // "bin/tool.info.json".
    file += ".info.json";
    return file;
}

std::optional<std::string> AppInfo::string(std::string_view key) const
{
    const auto found = m_keys->object.find(key);
    if (found == m_keys->object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace tolm
