// The words of the schedule form and of a stored schedule: the title of
// each frequency, the one-line text of a schedule (every place that shows a
// stored schedule uses it), the weekday menu in the locale's week order,
// the help line under the form, and the four notes about the first backup.
//
// Times of day are placed on the day of `now` in `calendar`, so a time that
// day skips (the spring change to daylight saving) reads as the next time
// that exists, and are shown short (hours and minutes) in the interface
// locale (the default QLocale).
//
// Pure functions of their arguments, the default locale and the current
// translation; any thread.
#pragma once

#include "accounts/first_backup.h"
#include "bridge/backup_schedule.h"
#include "services/schedule_plan.h"

#include <QLocale>
#include <QString>

#include <vector>

namespace tolm::scheduletext {

QString frequencyTitle(const SchedulePlan::Frequency &frequency);
// "Every hour", "Every 2 hours", "Every 90 minutes", "Every day at 03:00",
// "Every Sunday at 21:30", ..., "Manual: only when you choose Back Up Now".
QString scheduleText(const BackupSchedule &schedule, Instant now, const Calendar &calendar);
// The weekday numbers (1 = Monday ... 7 = Sunday) in menu order, beginning
// with `firstDay` (Qt's numbering, which is the same).
std::vector<int> weekdays(Qt::DayOfWeek firstDay);
// The stand-alone name of weekday n: 7 and 0 Sunday, 1 and 8 Monday; a
// negative n has none ("").
QString weekdayName(int weekday, const QLocale &locale);
// The help line under the form for a frequency.
QString helpText(const SchedulePlan::Frequency &frequency);
// The gap warning shows for manual, weekly and monthly; its Gmail sentence
// for manual and monthly of a Gmail account.
bool showsGapWarning(const SchedulePlan::Frequency &frequency);
bool showsGmailGapSentence(const SchedulePlan::Frequency &frequency, const QString &provider);
QString firstBackupNote(FirstBackup::Note note);
// A time of day (minutes after midnight) as it exists on the day of `now`:
// the minutes after midnight of the moment it falls on.
int shownTime(int minutes, Instant now, const Calendar &calendar);
// shownTime() in the short time format ("03:00", "3:00 AM").
QString timeText(int minutes, Instant now, const Calendar &calendar);

} // namespace tolm::scheduletext
