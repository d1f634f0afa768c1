// The log export of the "Export Logs…" buttons.
#include "log_export.h"

#include "when_finished.h"
#include "file_manager.h"

#include "bridge/tolm_core.h"
#include "services/tolm_paths.h"

#include <QFuture>
#include <QPointer>

namespace tolm {

// Runs one log export at a time. exportTo turns its input into paths and hands copies of them to a
// pool thread, where run checks the folder and writes the file; the result then comes back to
// update the state and emit the signals. Because the folder check sits inside run, it is made
// right before the reading and not when the user clicks.
std::optional<std::filesystem::path> LogExport::readableFolder(const std::optional<std::filesystem::path> &logsDirectory)
{
    if (!logsDirectory || logsDirectory->empty())
        return std::nullopt;
    if (!TolmPaths::checkPrivateDirectory(*logsDirectory))
        return std::nullopt;
    return logsDirectory;
}

std::expected<int, TolmLogs::ExportError> LogExport::run(const std::optional<std::filesystem::path> &logsDirectory,
                                                         const std::filesystem::path &destination,
                                                         std::chrono::system_clock::time_point now)
{
    const auto folder = readableFolder(logsDirectory);
    // An empty path stands for "no readable folder", so the destination is still written in that
    // case.
    return TolmLogs::exportLogs(folder.value_or(std::filesystem::path()), destination, now);
}

LogExport::LogExport(QObject *parent) : QObject(parent) {}

QString LogExport::suggestedName() const
{
    return QString::fromStdString(TolmLogs::exportName(std::chrono::system_clock::now()));
}

void LogExport::exportTo(const QUrl &file, const QString &logsDirectory)
{
    // A plain path has no file scheme: "/tmp/a.txt" is not a local file URL and is taken as its
    // text.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (m_busy || path.isEmpty())
        return;
    m_busy = true;
    emit busyChanged();
    std::optional<std::filesystem::path> folder;
    if (!logsDirectory.isEmpty())
        folder = std::filesystem::path(logsDirectory.toStdString());
    const std::filesystem::path destination(path.toStdString());
    // The task captures only copies and calls a static function, so it never touches this object
    // from the pool thread.
    auto exported =
        TolmCore::offThread([folder, destination] { return run(folder, destination, std::chrono::system_clock::now()); });
    whenFinished(exported, this, [this, destination, path](const std::expected<int, TolmLogs::ExportError> &result) {
        m_busy = false;
        emit busyChanged();
        if (!result) {
            emit finished(false, path);
            return;
        }
        // Set before `finished`, which is also the notify signal of lastFile; a failed export
        // leaves the earlier value.
        m_lastFile = path;
        if (m_reveal)
            revealInFileManager(destination);
        emit finished(true, path);
    });
}

} // namespace tolm
