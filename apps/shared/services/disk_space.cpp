// Disk-space readings through QStorageInfo.
#include "services/disk_space.h"

#include "bridge/tolm_core.h"
#include "services/tolm_paths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace tolm::DiskSpace {

// With 400 bytes in `important` and 900 in `available` the result is 400; with only one figure
// present, that one is returned.
std::optional<std::int64_t> Reading::forFailedBackup() const
{
    if (important && available)
        return std::min(*important, *available);
    return important ? important : available;
}

Reading read(const std::filesystem::path &at)
{
    // A fresh object for every reading, refreshed once more so that nothing
    // cached by an earlier look at the volume is reported.
    QStorageInfo volume(QString::fromStdString(at.string()));
    volume.refresh();
    // An unusable volume gives a reading without figures, which `isFull` and `isLow` both answer
    // with false, so an unreadable disk is not reported as full.
    if (!volume.isValid() || !volume.isReady())
        return {};
    Reading reading;
    const qint64 important = volume.bytesAvailable();
    const qint64 available = volume.bytesFree();
    // A negative figure means that the size is unknown. Stored as it is, -1 would lie below
    // `fullBelow` and count as a full disk, so it stays absent.
    if (important >= 0)
        reading.important = important;
    if (available >= 0)
        reading.available = available;
    return reading;
}

Reading readTolmData()
{
    const auto directory = TolmPaths::dataDirectory();
    if (!directory)
        return {};
    return read(directory->path);
}

QFuture<Reading> readTolmDataOffThread()
{
    return TolmCore::offThread([] { return readTolmData(); });
}

std::optional<std::int64_t> freeForTolmData(const Reader &reader)
{
    // There is no fallback to `available` here, unlike in `tolmDataIsFull`: without the first
    // figure the answer is empty.
    return reader().important;
}

bool tolmDataIsFull(const Reader &reader)
{
    return isFull(reader().forFailedBackup());
}

bool isFull(std::optional<std::int64_t> bytes)
{
    return bytes && *bytes < fullBelow;
}

bool isLow(std::optional<std::int64_t> bytes)
{
    return bytes && *bytes < lowBelow;
}

QString roomNeededText()
{
    // The division rounds up: 536,870,912 + 999,999 = 537,870,911, which gives 537. Rounded down,
    // the text would ask for 536 MB, an amount that `isFull` still counts as full.
    constexpr std::int64_t megabyte = 1'000'000;
    // A megabyte is the same word in every language the program speaks.
    return QLocale().toString((fullBelow + megabyte - 1) / megabyte) + QStringLiteral(" MB");
}

QString nextBackupCannotSaveText()
{
    return QCoreApplication::translate("DiskSpace", "Almost no space is left on this computer, so the next backup "
                                                    "can’t save mail. Free up space until at least %1 is free.")
        .arg(roomNeededText());
}

} // namespace tolm::DiskSpace
