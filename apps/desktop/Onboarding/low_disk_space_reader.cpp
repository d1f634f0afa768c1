// LowDiskSpaceReader: the data volume's free space against the low mark.
#include "low_disk_space_reader.h"
#include "date_words.h"

#include "app_model_follow.h"
#include "bridge/continuation.h"
#include "services/disk_space.h"

#include <QLocale>
#include <QPointer>

#include <QCoreApplication>

namespace tolm {

// Holds the last known free space as an optional count and derives the low flag and the note's
// text from it. read() has the volume asked off the GUI thread, then hands the result to setFree,
// which signals only a real change. A language change emits the same signal, because the text must
// be built again although the count is unchanged.
LowDiskSpaceReader::LowDiskSpaceReader(QObject *parent) : QObject(parent) {
    followLanguage(this, [this] { emit freeChanged(); });
}

void LowDiskSpaceReader::setFree(qint64 bytes)
{
    // Negative counts mean unknown: -1 and -5 both become an empty value, and free() then reports
    // -1.
    const std::optional<std::int64_t> value = bytes < 0 ? std::nullopt : std::optional<std::int64_t>(bytes);
    if (value == m_free)
        return;
    m_free = value;
    emit freeChanged();
}

bool LowDiskSpaceReader::low() const
{
    return DiskSpace::isLow(m_free);
}

QString LowDiskSpaceReader::sizeText(std::int64_t bytes)
{
    return DateWords::bytes(bytes);
}

QString LowDiskSpaceReader::message(std::int64_t freeBytes)
{
    //: %1 is an amount of free disk space, such as "4.3 GB"
    return QCoreApplication::translate("LowDiskSpaceNote",
                                       "%1 free on this computer. A large mailbox may not fit: free up space before "
                                       "the first backup. If the disk fills up, the backup stops and continues "
                                       "once there’s room.")
        .arg(sizeText(freeBytes));
}

QString LowDiskSpaceReader::message() const
{
    return low() ? message(*m_free) : QString();
}

void LowDiskSpaceReader::read()
{
    QPointer<LowDiskSpaceReader> self(this);
    continueOn(DiskSpace::readTolmDataOffThread(), this, [self](DiskSpace::Reading reading) {
        if (!self)
            return;
        // The finished reading is wrapped in a callable, so freeForTolmData works from the value
        // fetched off the thread.
        const std::optional<std::int64_t> free =
            DiskSpace::freeForTolmData([reading] { return reading; });
        self->setFree(free.value_or(-1));
    });
}

} // namespace tolm
