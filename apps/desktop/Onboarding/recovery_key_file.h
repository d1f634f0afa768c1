// RecoveryKeyFiles: the file side of the recovery-key sheet that QML cannot
// do itself: reading back a key file the user chose (only small UTF-8 text
// files are read), and the file dialogs' URLs turned into paths.
//
// Threads: GUI thread; the files are small and local.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

namespace tolm {

class RecoveryKeyFiles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Files of this size or more are not read.
    static constexpr qint64 readLimit = 65536;

    // The text of the file, or "" when it is too large, unreadable or not
    // UTF-8 text.
    Q_INVOKABLE static QString readKeyFile(const QUrl &file);
    Q_INVOKABLE static QString pathOf(const QUrl &file) { return file.toLocalFile(); }
    Q_INVOKABLE static QString defaultFileName();
};

} // namespace tolm
