// Naming and finding the agent program.
#include "services/login_item_bundle.h"

#include "services/app_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

namespace tolm::LoginItemBundle {

namespace {
// Builds the agent's names and looks for its program on disk. The identifier from identifier()
// feeds both unitName() and isInstalled(), which searches the info files of a folder for it.
// Nothing is cached, so each call reads the folder anew.
constexpr std::string_view defaultAppIdentifier = "com.dunmarrow.tolm";
constexpr std::string_view infoSuffix = ".info.json";

bool isExecutableFile(const std::filesystem::path &program)
{
    struct stat status {};
    // stat() follows symbolic links, so a link to an executable regular file counts too.
    return ::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(program.c_str(), X_OK) == 0;
}
} // namespace

std::string identifier(const std::optional<std::string> &appIdentifier)
{
    return (appIdentifier ? *appIdentifier : std::string(defaultAppIdentifier)) + ".agent";
}

std::string unitName(const std::string &agentIdentifier)
{
    return agentIdentifier + ".service";
}

bool isInstalled(const std::string &identifier, const std::filesystem::path &programFolder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(programFolder, error);
    if (error)
        return false;
    for (const auto &entry : entries) {
        const std::string name = entry.path().filename().string();
        // The "<=" also skips a file named just ".info.json", which would leave an empty program
        // name.
        if (name.size() <= infoSuffix.size() || !name.ends_with(infoSuffix))
            continue;
        const auto info = AppInfo::readFile(entry.path());
        if (!info || info->bundleIdentifier() != identifier)
            continue;
        // "x.info.json" leads to "x" in the same folder. A matching info file without its program
        // does not end the search, as a later one may still fit.
        if (isExecutableFile(programFolder / name.substr(0, name.size() - infoSuffix.size())))
            return true;
    }
    return false;
}

} // namespace tolm::LoginItemBundle
