// The texts of the destination screens that follow rules: the one-line
// description of a destination, the protection note and its Object Lock
// period, the check-box line of the where-to-save step, the S3 form's hint,
// relative upload times and the rename check. Pure functions over values,
// looked up in the current language on every call.
#pragma once

#include "accounts/setup_problem.h"
#include "destinations/bucket_protection.h"
#include "destinations/destination_entry.h"
#include "destinations/s3_form.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolm::destinationtexts {

// The protection a destination's lines show: the last write test's when
// known, else what the entry's stored capabilities say.
std::optional<BucketProtection> inEffect(const DestinationEntry &entry, const std::optional<BucketProtection> &tested);

struct Note {
    QString text;
    QString symbol;
    QString tint;  // "green" or "orange"
};
Note protectionNote(const BucketProtection &protection);
// "Write test passed · Object Lock (MODE): each copy is protected for N
// years|days", or "... Object Lock is on" without a mode or a period.
QString lockText(const BucketProtection &protection);

// Where the destination is, in one line: a folder by the name its owner
// knows it by (FolderName), a bucket by its location text; empty when
// there is none. The whole path is the location itself.
QString shownLocation(const DestinationEntry &entry);
// "N accounts · location · Encrypted (age) · protection word · size, last
// upload when", empty parts left out; the location only when it does not
// read as the label (FolderName::besideLabel). The upload time is worded
// against the minute the windows show at `clock` (DateWords::shownNow), as
// every other view words its times.
QString meta(const DestinationEntry &entry, const std::optional<BucketProtection> &tested, int accounts,
             std::chrono::system_clock::time_point clock);
// Label and location joined by " · ", then whether Tolm can write there.
QString where(const DestinationEntry &entry, bool hasProtection);

// The rename sheet's check; the same trimming as the library model's
// rename (white space and line breaks at both ends).
bool isSavableName(const QString &name);

QString s3Hint(S3Form::Problem problem);

// The folder destination that `path` lies inside (folder keys compared:
// absolute, symbolic links followed, no trailing "/"); nothing when it is
// inside none, or is one itself.
std::optional<DestinationEntry> folderInside(const std::vector<DestinationEntry> &entries, const std::string &path);

} // namespace tolm::destinationtexts
