// Import grants as canonical paths, stored beside the folder grants.
#include "services/import_grants.h"

#include "services/folder_grants.h"
#include "services/log_categories.h"

#include <nlohmann/json.hpp>

#include <QSettings>

#include <sys/stat.h>

#include <cerrno>

namespace tolm::ImportGrants {

namespace {

const QString bookmarksKey = QStringLiteral("importBookmarks");

// This expects a finished folder key and only checks that the item exists. Whether it can be read
// is checked when the grant is opened in `start`.
PathResult<QByteArray> makeGrant(const std::string &itemKey)
{
    struct stat status {};
    if (::stat(itemKey.c_str(), &status) != 0)
        return std::unexpected(PathError{itemKey, "cannot be opened", errno});
    return QByteArray::fromStdString(itemKey);
}

} // namespace

PathResult<Remembered> remember(const std::vector<std::filesystem::path> &items, QSettings &defaults)
{
    // Changes are made to this copy and written once after the loop, so a return in the middle
    // leaves the stored dictionary untouched.
    FolderGrants::Dictionary bookmarks = FolderGrants::read(defaults, bookmarksKey);
    Remembered remembered;
    for (const auto &item : items) {
        const std::string itemKey = FolderGrants::key(item);
        auto scopedGrant = makeGrant(itemKey);
        if (!scopedGrant)
            return std::unexpected(scopedGrant.error());
        bookmarks[itemKey] = *scopedGrant;
        // Each item adds one path and one grant, so equal indexes belong together. An item picked
        // twice appears twice in both lists but only once in the dictionary.
        remembered.paths.push_back(itemKey);
        auto plainGrant = makeGrant(itemKey);
        if (!plainGrant)
            return std::unexpected(plainGrant.error());
        remembered.grants.push_back(*plainGrant);
    }
    FolderGrants::write(defaults, bookmarksKey, bookmarks);
    return remembered;
}

std::vector<QByteArray> grants(const std::vector<std::string> &paths, QSettings &defaults)
{
    // The grants are made from the paths as they resolve today, not copied from the settings. The
    // result can be shorter than `paths`, so the two must not be matched by index.
    const auto opened = start(paths, defaults);
    std::vector<QByteArray> plain;
    for (const auto &item : opened) {
        if (auto grant = makeGrant(item.string()))
            plain.push_back(*grant);
    }
    FolderGrants::stop(opened);
    return plain;
}

void forget(const std::vector<std::string> &paths, QSettings &defaults)
{
    FolderGrants::Dictionary bookmarks = FolderGrants::read(defaults, bookmarksKey);
    for (const auto &path : paths)
        bookmarks.erase(path);
    FolderGrants::write(defaults, bookmarksKey, bookmarks);
}

std::vector<std::filesystem::path> start(const std::vector<std::string> &paths, QSettings &defaults)
{
    if (paths.empty())
        return {};
    const FolderGrants::Dictionary bookmarks = FolderGrants::read(defaults, bookmarksKey);
    std::vector<std::filesystem::path> opened;
    for (const auto &path : paths) {
        const auto stored = bookmarks.find(path);
        if (stored == bookmarks.end())
            continue;
        // An import source is only read. The default of `resolve` would ask for write access and
        // refuse a read-only mailbox.
        auto item = FolderGrants::resolve(stored->second, true, true, FolderGrants::Use::reading);
        if (!item) {
            qCInfo(importLog, "an import item is not reachable now");
            continue;
        }
        opened.push_back(std::move(*item));
    }
    return opened;
}

std::vector<std::string> paths(std::optional<std::string_view> requestJson)
{
    if (!requestJson)
        return {};
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so ends in the empty list below.
    const auto parsed = nlohmann::json::parse(*requestJson, nullptr, false);
    if (!parsed.is_object())
        return {};
    const auto found = parsed.find("paths");
    if (found == parsed.end() || !found->is_array())
        return {};
    std::vector<std::string> items;
    for (const auto &element : *found) {
        // One wrong element drops the paths collected before it as well: {"paths": ["/a", 1]}
        // gives an empty list, not "/a".
        if (!element.is_string())
            return {};
        items.push_back(element.get<std::string>());
    }
    return items;
}

} // namespace tolm::ImportGrants
