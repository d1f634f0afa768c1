// The rows of the folder checklist: the account's folders as an outline
// (depth, title, kind symbol, localised name, note, grouped count) and the
// pending choice of which folders are backed up, kept as a map from folder
// id to inclusion. The caller hands the folders and the map in and reads the
// map back; the "All folders" checkbox changes the whole map at once.
#pragma once

#include "accounts/account_form.h"
#include "accounts/folder_selection.h"

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <optional>
#include <vector>

namespace tolm {

class FolderChecklistModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Each folder as {id, name, specialUse (optional), included}.
    Q_PROPERTY(QVariantList folders READ folderList WRITE setFolderList NOTIFY foldersChanged)
    // Folder id (as text) to inclusion: the pending choice.
    Q_PROPERTY(QVariantMap included READ includedMap WRITE setIncludedMap NOTIFY includedChanged)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    // Folder id (as text) to message count; folders without one show none.
    Q_PROPERTY(QVariantMap counts READ counts WRITE setCounts NOTIFY countsChanged)
    // Qt::Checked, Qt::Unchecked or Qt::PartiallyChecked for "All Folders".
    Q_PROPERTY(int allState READ allState NOTIFY includedChanged)
    Q_PROPERTY(bool showsAll READ showsAll NOTIFY foldersChanged)
    Q_PROPERTY(bool leavesNothing READ leavesNothing NOTIFY includedChanged)
public:
    enum Role {
        FolderIdRole = Qt::UserRole + 1,
        NameRole,       // the full name on the server
        TitleRole,      // what the row shows: the localised kind name or the outline title
        DepthRole,
        IndentRole,     // 20 per level, at most 100
        SymbolRole,
        NoteRole,
        CountTextRole,  // grouped count, or "" when the folder has none
        IncludedRole,
        SpecialRole,    // the title is a localised kind name
    };
    Q_ENUM(Role)

    explicit FolderChecklistModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setFolders(std::vector<AccountAdded::Folder> folders);
    const std::vector<AccountAdded::Folder> &folders() const { return m_folders; }
    void setIncluded(const FolderInclusion &included);
    const FolderInclusion &included() const { return m_included; }

    QVariantList folderList() const;
    void setFolderList(const QVariantList &list);
    QVariantMap includedMap() const;
    void setIncludedMap(const QVariantMap &map);
    QString provider() const { return m_provider; }
    void setProvider(const QString &provider);
    QVariantMap counts() const { return m_counts; }
    void setCounts(const QVariantMap &counts);

    int allState() const;
    bool showsAll() const { return m_folders.size() >= 2; }
    bool leavesNothing() const;

    // One folder's checkbox; only that folder changes.
    Q_INVOKABLE void setFolderIncluded(qint64 folderId, bool included);
    // "All Folders": every folder off when all are on, else every one on.
    Q_INVOKABLE void toggleAll();

    // The folders and the inclusion map as QML passes them around: each
    // folder as {id, name, specialUse (when it has one), included}; the map
    // keyed by folder id as text (keys that are no id are skipped on the
    // way back).
    static QVariantList folderVariants(const std::vector<AccountAdded::Folder> &folders);
    static QVariantMap inclusionVariant(const FolderInclusion &included);
    static FolderInclusion inclusionFrom(const QVariantMap &map);

    static QString symbol(FolderKind kind);
    static std::optional<QString> localizedName(FolderKind kind);
    // A folder as the person knows it, wherever one is named: the kind's
    // name in the interface language ("Inbox", never the server's "INBOX"),
    // else the server's name without Gmail's "[Gmail]/" prefix.
    static QString title(const QString &name, const std::optional<QString> &specialUse);
    static std::optional<QString> note(FolderKind kind, bool gmail);

signals:
    void foldersChanged();
    void includedChanged();
    void providerChanged();
    void countsChanged();

private:
    void rebuild();
    void includedRowsChanged();

    std::vector<AccountAdded::Folder> m_folders;
    std::vector<FolderOutlineRow> m_rows;
    FolderInclusion m_included;
    QString m_provider;
    QVariantMap m_counts;
};

} // namespace tolm
