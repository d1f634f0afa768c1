// Folder grants as canonical paths.
#include "services/folder_grants.h"

#include "services/log_categories.h"

#include <QSettings>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace tolm::FolderGrants {

namespace {

// Both names are the keys of stored settings: after a rename, grants already saved would no longer
// be found.
const QString bookmarksKey = QStringLiteral("folderBookmarks");
const QString grantsKey = QStringLiteral("folderGrants");

std::optional<std::string> realPath(const std::string &path)
{
    // Given a null buffer, `realpath` allocates the result with malloc, so it has to be released
    // with `free` and not with `delete`. It fails for a path that does not exist.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

Dictionary fromVariant(const QVariant &stored)
{
    // A setting that was never written arrives as an invalid variant and ends here too, so a first
    // use starts from an empty dictionary.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    Dictionary dictionary;
    const QVariantMap map = stored.toMap();
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        if (entry.value().typeId() != QMetaType::QByteArray)
            return {};
        dictionary.emplace(entry.key().toStdString(), entry.value().toByteArray());
    }
    return dictionary;
}

QVariantMap toVariant(const Dictionary &dictionary)
{
    QVariantMap map;
    for (const auto &[key, grant] : dictionary)
        map.insert(QString::fromStdString(key), grant);
    return map;
}

void changeShared(const TolmSettings &shared, const std::function<void(Dictionary &)> &change)
{
    // Reading, changing and writing back all happen inside the one `update` call, on the settings
    // it hands over. A dictionary read before the call could overwrite entries that were stored in
    // the meantime.
    shared.update([&](QVariantMap &settings) {
        Dictionary grants = fromVariant(settings.value(grantsKey));
        change(grants);
        settings.insert(grantsKey, toVariant(grants));
    });
}

// The canonical path a grant names when it can be used now: an absolute
// path of an existing directory (readable and searchable) or regular file
// (readable), which can be written as well for `Use::writing`. The check is
// made for the effective user, whose rights the engine's writes will have.
std::optional<std::filesystem::path> open(const QByteArray &grant, Use use)
{
    const std::string text = grant.toStdString();
    // A relative path would depend on the working directory of the program that opens it. A NUL
    // byte inside the text would cut the path short at `c_str()`, so that another path than the
    // stored one would be checked.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return std::nullopt;
    const auto canonical = realPath(text);
    if (!canonical)
        return std::nullopt;
    struct stat status {};
    if (::stat(canonical->c_str(), &status) != 0)
        return std::nullopt;
    // A folder needs the search right besides the read right, since without it the names could be
    // listed but nothing inside opened. Anything other than a folder or a regular file, such as a
    // socket or a device, is refused.
    int needed = R_OK;
    if (S_ISDIR(status.st_mode))
        needed |= X_OK;
    else if (!S_ISREG(status.st_mode))
        return std::nullopt;
    if (use == Use::writing)
        needed |= W_OK;
    if (::faccessat(AT_FDCWD, canonical->c_str(), needed, AT_EACCESS) != 0)
        return std::nullopt;
    return std::filesystem::path(*canonical);
}

// A grant of an existing folder; what the platform's bookmark creation
// refuses, this refuses too.
PathResult<QByteArray> makeGrant(const std::filesystem::path &folder)
{
    // For a missing folder `key` falls back to the lexical path, so the `stat` below is what turns
    // absence into an error, and that error still names a path.
    const std::string folderKey = key(folder);
    struct stat status {};
    if (::stat(folderKey.c_str(), &status) != 0)
        return std::unexpected(PathError{folderKey, "cannot be opened", errno});
    return QByteArray::fromStdString(folderKey);
}

} // namespace

std::string lexicalKey(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // `absolute` can fail when the working directory cannot be determined; the path is then
    // normalized as it was given.
    if (error)
        absolute = folder;
    std::string path = absolute.lexically_normal().string();
    // Normalizing keeps a trailing slash: "/data/a/../b/" becomes "/data/b/" and this loop makes
    // it "/data/b". The size check keeps "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string key(const std::filesystem::path &folder)
{
    const std::string path = lexicalKey(folder);
    // For a folder reached through a link the key depends on whether it exists now: the link's
    // target when it does, the path as given when it does not.
    return realPath(path).value_or(path);
}

PathResult<FolderAccess> remember(const std::filesystem::path &folder, QSettings &defaults, const TolmSettings &shared)
{
    const std::string folderKey = key(folder);
    auto scopedGrant = makeGrant(folder);
    if (!scopedGrant)
        return std::unexpected(scopedGrant.error());
    Dictionary bookmarks = read(defaults, bookmarksKey);
    bookmarks[folderKey] = *scopedGrant;
    write(defaults, bookmarksKey, bookmarks);

    auto plainGrant = makeGrant(folder);
    if (!plainGrant)
        return std::unexpected(plainGrant.error());
    // Only this folder's entry is replaced; the other shared grants are kept as they stand at the
    // time of the update.
    changeShared(shared, [&](Dictionary &grants) { grants[folderKey] = *plainGrant; });
    return FolderAccess{folderKey, *plainGrant};
}

bool remembers(const std::filesystem::path &folder, QSettings &defaults)
{
    // This is a lookup of the key alone: the grant is not opened, so true does not mean that the
    // folder can be reached.
    return read(defaults, bookmarksKey).contains(key(folder));
}

void forget(const std::string &path, QSettings &defaults, const TolmSettings &shared)
{
    Dictionary bookmarks = read(defaults, bookmarksKey);
    // The path is not passed through `key`, because a link changed since the folder was stored
    // would lead to another key and leave the old entry in place. Callers hand over the key as it
    // was stored.
    bookmarks.erase(path);
    write(defaults, bookmarksKey, bookmarks);
    changeShared(shared, [&](Dictionary &grants) { grants.erase(path); });
}

void renewShared(QSettings &defaults, const TolmSettings &shared)
{
    const Dictionary stored = read(defaults, bookmarksKey);
    // `stored` stays unchanged for the comparison at the end, `renewed` becomes the application's
    // own dictionary, and `plain` collects what goes into the shared one.
    Dictionary renewed = stored;
    Dictionary plain;
    for (const auto &[folderKey, grant] : stored) {
        // Renewal asks where the folder is now, not whether it takes
        // writes today: one made read-only for a while keeps its grant.
        const auto folder = open(grant, Use::reading);
        if (!folder) {
            qCCritical(foldersLog, "a destination folder can no longer be resolved");
            continue;
        }
        // The folder now has another canonical path (a link on the way was
        // changed): the grant is stale and gets the path of today.
        const QByteArray current = QByteArray::fromStdString(folder->string());
        // The entry keeps its old key and only its grant changes. If "/mnt/old" is now a link to
        // "/mnt/new", the own dictionary maps "/mnt/old" to "/mnt/new", while the shared one gets
        // an entry under "/mnt/new".
        if (current != grant)
            renewed[folderKey] = current;
        plain[key(*folder)] = current;
    }
    // The renewed grants are merged into the shared dictionary, so entries of folders that did not
    // open stay there. When nothing opened, the shared settings are not touched.
    if (!plain.empty())
        changeShared(shared, [&](Dictionary &grants) {
            for (const auto &[folderKey, grant] : plain)
                grants[folderKey] = grant;
        });
    if (renewed != stored)
        write(defaults, bookmarksKey, renewed);
}

std::optional<std::filesystem::path> resolve(const QByteArray &grant, bool /*scoped*/, bool /*mounting*/, Use use)
{
    // `open` itself is silent; the log entry is added here, and `renewShared` calls `open`
    // directly to log a failure at a higher level.
    auto folder = open(grant, use);
    if (!folder)
        qCInfo(foldersLog, "a destination folder is not reachable now");
    return folder;
}

std::vector<std::filesystem::path> start(bool scoped, QSettings &defaults, const TolmSettings &shared)
{
    const Dictionary grants = scoped ? read(defaults, bookmarksKey) : readShared(shared);
    std::vector<std::filesystem::path> opened;
    for (const auto &[folderKey, grant] : grants) {
        // With no `use` given, `resolve` asks for write access, so a folder that is read-only now
        // is left out. The result follows the order of the keys, not the order in which folders
        // were chosen.
        if (auto folder = resolve(grant, scoped, true))
            opened.push_back(std::move(*folder));
    }
    return opened;
}

std::vector<std::filesystem::path> start(bool scoped, const std::set<std::string> &paths, QSettings &defaults,
                                         const TolmSettings &shared)
{
    // An empty set means no folders, not all of them, and returns before any settings are read.
    if (paths.empty())
        return {};
    const Dictionary grants = scoped ? read(defaults, bookmarksKey) : readShared(shared);
    std::vector<std::filesystem::path> opened;
    for (const auto &[folderKey, grant] : grants) {
        // The filter compares the dictionary's keys, not the grants, which can differ from them
        // after a renewal.
        if (!paths.contains(folderKey))
            continue;
        if (auto folder = resolve(grant, scoped, false))
            opened.push_back(std::move(*folder));
    }
    return opened;
}

void stop(const std::vector<std::filesystem::path> & /*opened*/)
{
    // A path grant holds nothing open.
}

Dictionary read(QSettings &defaults, const QString &settingsKey)
{
    return fromVariant(defaults.value(settingsKey));
}

Dictionary readShared(const TolmSettings &shared)
{
    return fromVariant(shared.value(grantsKey));
}

void write(QSettings &defaults, const QString &settingsKey, const Dictionary &dictionary)
{
    defaults.setValue(settingsKey, toVariant(dictionary));
    // `setValue` alone may keep the change in memory for a while; `sync` writes it out now, so
    // that it does not wait for the event loop.
    defaults.sync();
}

} // namespace tolm::FolderGrants
