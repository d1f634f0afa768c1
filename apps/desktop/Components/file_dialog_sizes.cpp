// The file dialog's sizes in decimal units.
#include "file_dialog_sizes.h"

#include "date_words.h"

#include <QFileSystemModel>

namespace tolm {

QVariant FileDialogSizes::data(const QModelIndex &index, int role) const
{
    // Only the displayed text of the size column changes; other roles and columns pass straight
    // through.
    if (role != Qt::DisplayRole || index.column() != sizeColumn)
        return QIdentityProxyModel::data(index, role);
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    const QModelIndex source = mapToSource(index);
    // Folders, an invalid index or a source that is no QFileSystemModel fall back to the source's
    // own text.
    if (!files || !source.isValid() || files->isDir(source))
        return QIdentityProxyModel::data(index, role);
    return DateWords::bytes(files->size(source));
}

} // namespace tolm
