// FileDialogSizes: the size column of Qt's widget file dialog in the
// program's own units. Qt's file system model writes sizes in binary units
// ("1.46 KiB"), while every other size the program shows is in decimal
// units ("2 KB", DateWords::bytes): this proxy, set on the dialog, writes
// a file's size the program's way and leaves everything else as Qt has it
// (folders show no size).
//
// Threads: GUI thread, as the dialog.
#pragma once

#include <QIdentityProxyModel>

namespace tolm {

class FileDialogSizes : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The file system model's column of sizes.
    static constexpr int sizeColumn = 1;

    QVariant data(const QModelIndex &index, int role) const override;
};

} // namespace tolm
