// Resolving a chosen destination folder and judging where it lies.
#include "destinations/folder_place.h"

#include "services/folder_grants.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tolm::FolderPlace {

namespace {

// The first component of an absolute path ("etc" of "/etc/x"), and the rest
// after its slash.
std::pair<std::string_view, std::string_view> firstComponent(std::string_view path)
{
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return {path, {}};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// /run/media/<user>/<volume>[/…]: where the desktop mounts removable disks.
bool onRemovableMedia(std::string_view rest)
{
    constexpr std::string_view media = "media/";
    if (!rest.starts_with(media))
        return false;
    rest.remove_prefix(media.size());
    const std::size_t slash = rest.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
}

} // namespace

std::optional<std::string> systemArea(std::string_view resolved)
{
    if (resolved.empty() || resolved.front() != '/')
        return std::nullopt;
    if (resolved.find_first_not_of('/') == std::string_view::npos)
        return std::string("/");
    const auto [first, rest] = firstComponent(resolved);
    constexpr std::array<std::string_view, 10> areas{"etc", "usr", "bin", "sbin", "boot",
                                                     "dev", "proc", "sys", "run", "var"};
    const bool listed = std::find(areas.begin(), areas.end(), first) != areas.end();
    if (!listed && !first.starts_with("lib"))
        return std::nullopt;
    if (first == "run" && onRemovableMedia(rest))
        return std::nullopt;
    return "/" + std::string(first);
}

Resolved resolve(const std::filesystem::path &chosen)
{
    Resolved place;
    place.chosen = FolderGrants::lexicalKey(chosen);
    place.path = FolderGrants::key(chosen);
    place.systemArea = systemArea(place.path);
    return place;
}

} // namespace tolm::FolderPlace
