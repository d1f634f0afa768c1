// The folder checklist's rows and the pending choice behind its checkboxes.
#include "folder_checklist_model.h"

#include "app_model_follow.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace tolm {

namespace {

constexpr int indentStep = 20;
// Deeper rows keep the indent of level 5: depth 3 gives 60, depth 5 gives 100 and depth 8 still
// gives 100. DepthRole reports the true depth.
constexpr int deepestIndentLevel = 5;

// QVariantMap has string keys, so ids are written in decimal here; inclusionFrom reads them back,
// and the counts are looked up by the same key.
QString idKey(std::int64_t id)
{
    return QString::number(id);
}

} // namespace

FolderChecklistModel::FolderChecklistModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Translations and number formats are looked up in data() at each read, so a language change
    // needs no rebuilding of rows, only word to the views that these three roles must be read
    // again.
    followLanguage(this, [this] {
        if (!m_rows.empty())
            emit dataChanged(index(0), index(rowCount() - 1), {TitleRole, NoteRole, CountTextRole});
    });
}

int FolderChecklistModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none, and the tree shape is
    // carried by DepthRole and IndentRole.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString FolderChecklistModel::symbol(FolderKind kind)
{
    switch (kind) {
    case FolderKind::inbox: return QStringLiteral("tray");
    case FolderKind::allMail: return QStringLiteral("archivebox");
    case FolderKind::sent: return QStringLiteral("paperplane");
    case FolderKind::drafts: return QStringLiteral("doc");
    case FolderKind::trash: return QStringLiteral("trash");
    case FolderKind::junk: return QStringLiteral("xmark.bin");
    case FolderKind::archive: return QStringLiteral("archivebox");
    case FolderKind::flagged: return QStringLiteral("star");
    case FolderKind::important: return QStringLiteral("exclamationmark.circle");
    case FolderKind::other: break;
    }
    // An ordinary folder, or a kind not named above, gets the plain folder symbol.
    return QStringLiteral("folder");
}

// Gives no value for an ordinary folder. Callers rely on that: data() then shows the row's own
// title, SpecialRole is false, and title() goes on to shorten the server's name.
std::optional<QString> FolderChecklistModel::localizedName(FolderKind kind)
{
    switch (kind) {
    case FolderKind::inbox:
        //: The INBOX folder
        return QCoreApplication::translate("FolderKind", "Inbox");
    case FolderKind::allMail:
        //: Gmail’s folder with every message
        return QCoreApplication::translate("FolderKind", "All Mail");
    case FolderKind::sent:
        //: The sent mail folder
        return QCoreApplication::translate("FolderKind", "Sent");
    case FolderKind::drafts:
        //: The drafts folder
        return QCoreApplication::translate("FolderKind", "Drafts");
    case FolderKind::trash:
        //: The deleted messages folder
        return QCoreApplication::translate("FolderKind", "Trash");
    case FolderKind::junk:
        //: The junk mail folder
        return QCoreApplication::translate("FolderKind", "Spam");
    case FolderKind::archive:
        //: The archive folder
        return QCoreApplication::translate("FolderKind", "Archive");
    case FolderKind::flagged:
        //: Gmail’s starred / flagged folder
        return QCoreApplication::translate("FolderKind", "Starred");
    case FolderKind::important:
        //: Gmail’s important folder
        return QCoreApplication::translate("FolderKind", "Important");
    case FolderKind::other: break;
    }
    return std::nullopt;
}

QString FolderChecklistModel::title(const QString &name, const std::optional<QString> &specialUse)
{
    // The translated name wins over the server's, so the prefixes matter only for folders without
    // a known kind.
    if (const std::optional<QString> localized = localizedName(folders::kind(name, specialUse)))
        return *localized;
    // The match is case-sensitive and removes one prefix: "[Gmail]/Receipts" becomes "Receipts",
    // while "Work/[Gmail]/Receipts" stays whole because the prefix isn't at the start.
    for (const QLatin1String prefix : {QLatin1String("[Gmail]/"), QLatin1String("[Google Mail]/")})
        if (name.startsWith(prefix))
            return name.mid(prefix.size());
    return name;
}

std::optional<QString> FolderChecklistModel::note(FolderKind kind, bool gmail)
{
    switch (kind) {
    case FolderKind::allMail:
        return gmail ? QCoreApplication::translate("FolderChecklist", "Every message, with its Gmail labels")
                     : QCoreApplication::translate("FolderChecklist", "All your mail");
    case FolderKind::trash:
        return gmail ? QCoreApplication::translate("FolderChecklist", "Gmail empties it after 30 days")
                     : QCoreApplication::translate("FolderChecklist", "Deleted messages land here first");
    case FolderKind::junk:
        return QCoreApplication::translate("FolderChecklist", "Off by default — turn it on if you want to keep it");
    default: break;
    }
    // Other kinds have no note; data() turns this into an empty string, so views always get text.
    return std::nullopt;
}

QVariant FolderChecklistModel::data(const QModelIndex &index, int role) const
{
    // The range check has to come before the cast below, which would turn a negative row into a
    // huge index.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const FolderOutlineRow &row = m_rows[static_cast<std::size_t>(index.row())];
    const FolderKind kind = folders::kind(row.folder);
    switch (role) {
    case FolderIdRole: return QVariant::fromValue<qint64>(row.folder.id);
    case NameRole: return QString::fromStdString(row.folder.name);
    // `row.title` comes from the outline and serves only folders without a translated name.
    case TitleRole: return localizedName(kind).value_or(row.title);
    case SpecialRole: return localizedName(kind).has_value();
    case DepthRole: return row.depth;
    case IndentRole: return indentStep * std::min(row.depth, deepestIndentLevel);
    case SymbolRole: return symbol(kind);
    case NoteRole: return note(kind, m_provider == QLatin1String("gmail")).value_or(QString());
    case CountTextRole: {
        // A folder that has not been counted shows nothing instead of "0"; a missing key and an
        // invalid value are treated alike.
        const auto found = m_counts.constFind(idKey(row.folder.id));
        if (found == m_counts.constEnd() || !found->isValid())
            return QString();
        return GroupedNumber::string(found->toLongLong(), QLocale());
    }
    // Worked out at each read from the folder and the pending choice, so changing `m_included`
    // needs only a dataChanged and no new rows.
    case IncludedRole: return FolderSelection::isIncluded(row.folder, m_included);
    default: break;
    }
    return {};
}

QHash<int, QByteArray> FolderChecklistModel::roleNames() const
{
    return {{FolderIdRole, "folderId"}, {NameRole, "name"},         {TitleRole, "title"},
            {DepthRole, "depth"},       {IndentRole, "indent"},     {SymbolRole, "symbol"},
            {NoteRole, "note"},         {CountTextRole, "countText"}, {IncludedRole, "included"},
            {SpecialRole, "special"}};
}

void FolderChecklistModel::rebuild()
{
    // The rows are replaced between begin and end, as Qt requires, so views drop their old indexes
    // before reading again. Rows hold the folders themselves, so this must run after each change
    // of `m_folders`.
    beginResetModel();
    m_rows = folders::outline(m_folders);
    endResetModel();
}

void FolderChecklistModel::setFolders(std::vector<AccountAdded::Folder> folders)
{
    m_folders = std::move(folders);
    rebuild();
    emit foldersChanged();
    // The pending choice is kept when the folders change, but allState and leavesNothing are
    // worked out from both, so their readers must look again.
    emit includedChanged();
}

void FolderChecklistModel::setIncluded(const FolderInclusion &included)
{
    // Setting an equal choice emits nothing, which also ends the round trip when a two-way binding
    // writes back the value it has just read.
    if (included == m_included)
        return;
    m_included = included;
    includedRowsChanged();
}

void FolderChecklistModel::includedRowsChanged()
{
    // With no rows there is no first or last index to name, so only the property's signal goes
    // out.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {IncludedRole});
    emit includedChanged();
}

QVariantList FolderChecklistModel::folderList() const
{
    return folderVariants(m_folders);
}

// The counterpart of setFolderList, with the same keys; "specialUse" is left out altogether when
// the folder has none.
QVariantList FolderChecklistModel::folderVariants(const std::vector<AccountAdded::Folder> &folders)
{
    QVariantList list;
    for (const auto &folder : folders) {
        QVariantMap entry{{QStringLiteral("id"), QVariant::fromValue<qint64>(folder.id)},
                          {QStringLiteral("name"), QString::fromStdString(folder.name)},
                          {QStringLiteral("included"), folder.included}};
        if (folder.specialUse)
            entry.insert(QStringLiteral("specialUse"), QString::fromStdString(*folder.specialUse));
        list << entry;
    }
    return list;
}

void FolderChecklistModel::setFolderList(const QVariantList &list)
{
    std::vector<AccountAdded::Folder> folders;
    folders.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant &item : list) {
        // An entry that is no map, or lacks keys, still becomes a folder, with id 0, an empty name
        // and not included; nothing is filtered here.
        const QVariantMap entry = item.toMap();
        AccountAdded::Folder folder;
        folder.id = entry.value(QStringLiteral("id")).toLongLong();
        folder.name = entry.value(QStringLiteral("name")).toString().toStdString();
        const QVariant special = entry.value(QStringLiteral("specialUse"));
        // Null, missing and empty values all mean no special use, so an empty string from QML
        // doesn't count as one.
        if (special.isValid() && !special.isNull() && !special.toString().isEmpty())
            folder.specialUse = special.toString().toStdString();
        folder.included = entry.value(QStringLiteral("included")).toBool();
        folders.push_back(std::move(folder));
    }
    setFolders(std::move(folders));
}

QVariantMap FolderChecklistModel::inclusionVariant(const FolderInclusion &included)
{
    QVariantMap map;
    for (auto it = included.constBegin(); it != included.constEnd(); ++it)
        map.insert(idKey(it.key()), it.value());
    return map;
}

FolderInclusion FolderChecklistModel::inclusionFrom(const QVariantMap &map)
{
    FolderInclusion included;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        bool number = false;
        const qint64 id = it.key().toLongLong(&number);
        // A key that is no whole number is skipped: {"12": true, "abc": true} gives only 12.
        // Without the check, "abc" would come in as folder 0.
        if (number)
            included.insert(id, it.value().toBool());
    }
    return included;
}

QVariantMap FolderChecklistModel::includedMap() const
{
    return inclusionVariant(m_included);
}

void FolderChecklistModel::setIncludedMap(const QVariantMap &map)
{
    setIncluded(inclusionFrom(map));
}

void FolderChecklistModel::setProvider(const QString &provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    // Only the notes depend on the provider, as they are worded differently for "gmail", so the
    // other roles are left alone.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {NoteRole});
    emit providerChanged();
}

void FolderChecklistModel::setCounts(const QVariantMap &counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    // The count text is formatted in data(), so the rows stay as they are and views only read this
    // role again.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {CountTextRole});
    emit countsChanged();
}

// Returned as Qt's check state numbers, so a three-state checkbox can take it directly; a mixed
// choice gives PartiallyChecked.
int FolderChecklistModel::allState() const
{
    switch (FolderSelection::state(m_folders, m_included)) {
    case FolderSelection::State::all: return Qt::Checked;
    case FolderSelection::State::none: return Qt::Unchecked;
    case FolderSelection::State::some: break;
    }
    return Qt::PartiallyChecked;
}

bool FolderChecklistModel::leavesNothing() const
{
    return FolderSelection::leavesNothing(m_folders, m_included);
}

void FolderChecklistModel::setFolderIncluded(qint64 folderId, bool included)
{
    const auto found = std::find_if(m_folders.begin(), m_folders.end(),
                                    [folderId](const AccountAdded::Folder &folder) { return folder.id == folderId; });
    // An id that isn't in the list changes nothing and emits nothing, so a late click on a folder
    // that has gone is harmless.
    if (found == m_folders.end())
        return;
    m_included = FolderSelection::setting(included, {*found}, m_included);
    // Only the rows with this id are announced, not the whole list as in includedRowsChanged.
    // `includedChanged` follows in either case, because the state of the box for all folders may
    // have changed too.
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].folder.id == folderId) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed, {IncludedRole});
        }
    }
    emit includedChanged();
}

void FolderChecklistModel::toggleAll()
{
    // Read before the choice changes. Only a full choice is switched off; from a mixed one the
    // first click includes everything and the next one excludes everything.
    const bool everyOne = FolderSelection::state(m_folders, m_included) == FolderSelection::State::all;
    m_included = FolderSelection::setting(!everyOne, m_folders, m_included);
    includedRowsChanged();
}

} // namespace tolm
