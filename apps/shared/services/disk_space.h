// DiskSpace: how much room is left on the volume that holds the data
// directory, and the two fixed thresholds by which it counts as full or low.
// The supervisor asks whether the disk is full when a finished backup
// reports a failed account, so the notice can name the cause.
//
// Every read asks the file system afresh (QStorageInfo, refreshed) and
// blocks for the time of one statfs call, which a stalled network mount can
// stretch: any thread may call, but keep it off the GUI thread
// (readTolmDataOffThread).
#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tolm::DiskSpace {

inline constexpr std::int64_t fullBelow = 536'870'912;    // 512 MiB: less is full
inline constexpr std::int64_t lowBelow = 5'368'709'120;   // 5 GiB: less is low

struct Reading {
    // Bytes this user may still write on the volume (the free blocks less
    // those reserved for the superuser).
    std::optional<std::int64_t> important;
    // Bytes free on the volume, reserved blocks included.
    std::optional<std::int64_t> available;

    // The smaller figure of the two present; nothing when neither is.
    std::optional<std::int64_t> forFailedBackup() const;

    bool operator==(const Reading &) const = default;
};

// The volume that holds `at`; both figures absent when it cannot be asked.
Reading read(const std::filesystem::path &at);
// The volume of the data directory; both absent when there is none.
Reading readTolmData();
// readTolmData on the bridge's pool.
QFuture<Reading> readTolmDataOffThread();

using Reader = std::function<Reading()>;

// The important-use figure of the data volume.
std::optional<std::int64_t> freeForTolmData(const Reader &reader = readTolmData);
// The failed-backup figure of the data volume is below fullBelow.
bool tolmDataIsFull(const Reader &reader = readTolmData);

// Present and strictly below the threshold; an absent count is neither.
bool isFull(std::optional<std::int64_t> bytes);

// The room a backup needs on the data disk to go on, as the texts that ask
// for it say it: fullBelow in whole megabytes, rounded up, in the
// program's language ("537 MB").
QString roomNeededText();

// What the window and the notices say of a data disk short of that room
// beside a backup's own cause: the next backup stops on it.
QString nextBackupCannotSaveText();
bool isLow(std::optional<std::int64_t> bytes);

} // namespace tolm::DiskSpace
