// LogExport: the export of the log files behind every "Export Logs…"
// button. It proposes the file name, joins the log files into the file the
// user chose (off the GUI thread: the logs may take up to 48 MiB), reports
// how it went, and reveals the written file in the file manager.
//
// What it reads: only a log folder that is a real directory of this user
// with mode 0700 (as the engine makes it), and in it only regular files,
// never through a symbolic link. Without such a folder the file holds the
// header and "(no log files yet)", and no other folder is read. The result
// is written under a temporary name and replaces the chosen file only once
// complete (TolmLogs::exportLogs).
//
// Threads: the object lives on the GUI thread; the copying runs on the
// bridge's pool and its end comes back by queued call.
#pragma once

#include "services/tolm_logs.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>

namespace tolm {

class LogExport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool revealAfterExport MEMBER m_reveal NOTIFY revealChanged)
    Q_PROPERTY(QString lastFile READ lastFile NOTIFY finished)

public:
    // The folder the export reads: `logsDirectory` when it is a private
    // directory of this user; nothing otherwise (no folder is read then).
    static std::optional<std::filesystem::path> readableFolder(const std::optional<std::filesystem::path> &logsDirectory);
    // The whole export on this thread.
    static std::expected<int, TolmLogs::ExportError> run(const std::optional<std::filesystem::path> &logsDirectory,
                                                          const std::filesystem::path &destination,
                                                          std::chrono::system_clock::time_point now);

    explicit LogExport(QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QString lastFile() const { return m_lastFile; }

    // "Tolm Doze Zidivi logs YYYY-MM-DD HHMM.txt" for now, in UTC.
    Q_INVOKABLE QString suggestedName() const;
    // Exports the logs of `logsDirectory` ("" for none) into `file` (a local
    // file URL or a path); `finished` tells how it went. A call while an
    // export runs, or an empty file, does nothing.
    Q_INVOKABLE void exportTo(const QUrl &file, const QString &logsDirectory);

signals:
    void busyChanged();
    void revealChanged();
    // `ok` false: the export failed and the chosen file is as it was.
    void finished(bool ok, const QString &file);

private:
    bool m_busy = false;
    bool m_reveal = true;
    QString m_lastFile;
};

} // namespace tolm
