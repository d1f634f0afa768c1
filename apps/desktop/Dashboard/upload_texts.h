// The words of uploads in progress: the one-line summary of what goes up
// now, the status of one destination's upload with its symbol and colour,
// the reason of a failure, and the whole per-destination list as a value
// for the views (DestinationProgressList.qml draws it).
#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

namespace tolm {

struct UploadActivity;
struct DestinationProgress;
struct RunSinkRecord;
enum class UploadFailure;

namespace UploadTexts {

QString activity(const UploadActivity &activity);
// A lower-case clause that follows "Failed: ".
QString failureReason(UploadFailure failure);
QString status(const DestinationProgress &line);
// The phase's symbol and theme colour name.
QString symbol(const DestinationProgress &line);
QString color(const DestinationProgress &line);

// {headline (empty without a live upload), lines: [{sinkId, label,
// kindSymbol, status, symbol, color, uploading, fraction (-1: unknown)}],
// more (lines left out, compact only)}; lines by destination id, at most 2
// of the most pressing when `compact`.
QVariantMap list(const std::vector<RunSinkRecord> &uploads, bool compact);

} // namespace UploadTexts
} // namespace tolm
