// Schedule texts: titles, one-line descriptions, weekday menu, help lines.
#include "schedule_texts.h"

#include "date_words.h"

#include <QCoreApplication>

#include <type_traits>
#include <variant>

namespace tolm {

namespace {

using Kind = SchedulePlan::Frequency::Kind;

// 1440, the modulus that shownTime wraps minute counts with.
constexpr int minutesPerDay = 24 * 60;

} // namespace

QString scheduletext::frequencyTitle(const SchedulePlan::Frequency &frequency)
{
    switch (frequency.kind) {
    case Kind::Manual: return QCoreApplication::translate("ScheduleForm", "Manual");
    case Kind::Hours:
        // One hour has a wording of its own, which is what lets the plural text below promise
        // translators a number above one.
        if (frequency.hours == 1)
            return QCoreApplication::translate("ScheduleForm", "Every hour");
        //: %1 is a number of hours, always more than one
        return QCoreApplication::translate("ScheduleForm", "Every %1 hours").arg(frequency.hours);
    case Kind::Daily: return QCoreApplication::translate("ScheduleForm", "Daily");
    case Kind::Weekly: return QCoreApplication::translate("ScheduleForm", "Weekly");
    case Kind::Monthly: return QCoreApplication::translate("ScheduleForm", "Monthly");
    }
    // The switch has no default label, so a compiler can warn when a new kind lacks a title; a
    // value outside the listed kinds gets an empty string.
    return {};
}

int scheduletext::shownTime(int minutes, Instant now, const Calendar &calendar)
{
    // A default plan used only to carry the time of day into timeDate; its other fields are left
    // as they are.
    SchedulePlan placed;
    // In C++ the remainder keeps the sign of the dividend, so one % isn't enough. For -30: -30 %
    // 1440 = -30, plus 1440 is 1410, which is 23:30. For 1500: 60, plus 1440 is 1500, and the
    // second % brings it back to 60, 01:00.
    placed.time = (minutes % minutesPerDay + minutesPerDay) % minutesPerDay;
    // Going to an instant and back is what corrects a skipped time: if the clock jumps from 02:00
    // to 03:00 that day, 02:30 is no moment of it and can't come back as 150.
    return calendar.minuteOfDay(placed.timeDate(calendar, now));
}

QString scheduletext::timeText(int minutes, Instant now, const Calendar &calendar)
{
    return DateWords::timeOfDay(shownTime(minutes, now, calendar));
}

QString scheduletext::scheduleText(const BackupSchedule &schedule, Instant now, const Calendar &calendar)
{
    const QLocale locale;
    const auto at = [&](int minutes) { return timeText(minutes, now, calendar); };
    // The schedule is a variant, and if constexpr compiles each branch only for its own
    // alternative. That is needed because value.minutes, value.weekday and value.day don't exist
    // in all of them.
    return std::visit(
        [&](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BackupSchedule::Interval>) {
                // Tested before the division below, since 60 is also a multiple of 60 and would
                // read "Every 1 hours".
                if (value.minutes == 60)
                    return QCoreApplication::translate("ScheduleForm", "Every hour");
                // Only whole hours are shown as hours: 120 gives 2, while 90 leaves a remainder of
                // 30 and stays in minutes.
                if (value.minutes % 60 == 0)
                    return QCoreApplication::translate("ScheduleForm", "Every %1 hours").arg(value.minutes / 60);
                //: %1 is a number of minutes
                return QCoreApplication::translate("ScheduleForm", "Every %1 minutes").arg(value.minutes);
            } else if constexpr (std::is_same_v<T, BackupSchedule::Daily>) {
                //: %1 is a time of day
                return QCoreApplication::translate("ScheduleForm", "Every day at %1").arg(at(value.time));
            } else if constexpr (std::is_same_v<T, BackupSchedule::Weekly>) {
                //: %1 is the name of a weekday, %2 a time of day
                return QCoreApplication::translate("ScheduleForm", "Every %1 at %2").arg(weekdayName(value.weekday, locale), at(value.time));
            } else if constexpr (std::is_same_v<T, BackupSchedule::Monthly>) {
                //: %1 is a day of the month, %2 a time of day
                return QCoreApplication::translate("ScheduleForm", "On day %1 of every month at %2").arg(value.day).arg(at(value.time));
            } else {
                // Takes every alternative not named above, so a new kind of schedule would read as
                // manual until it gets its own branch.
                return QCoreApplication::translate("ScheduleForm", "Manual: only when you choose Back Up Now");
            }
        },
        schedule.value());
}

std::vector<int> scheduletext::weekdays(Qt::DayOfWeek firstDay)
{
    std::vector<int> days;
    // Shifts to a base of zero, steps, wraps and shifts back. With Sunday (7) first: (6 + 0) % 7 +
    // 1 = 7, then (6 + 1) % 7 + 1 = 1, and so on up to 6.
    for (int i = 0; i < 7; ++i)
        days.push_back((static_cast<int>(firstDay) - 1 + i) % 7 + 1);
    return days;
}

QString scheduletext::weekdayName(int weekday, const QLocale &locale)
{
    // A negative number would leave a negative remainder, so it is turned away before the % below.
    if (weekday < 0)
        return {};
    const int index = weekday % 7;  // 0 = Sunday
    // QLocale numbers Sunday 7, not 0. So 7 and 0 both ask for day 7, and 8 % 7 = 1 asks for
    // Monday.
    return locale.standaloneDayName(index == 0 ? 7 : index, QLocale::LongFormat);
}

QString scheduletext::helpText(const SchedulePlan::Frequency &frequency)
{
    switch (frequency.kind) {
    case Kind::Hours: return QCoreApplication::translate("ScheduleForm", "Each backup only downloads what’s new, so frequent backups are quick.");
    case Kind::Daily:
    case Kind::Weekly:
        return QCoreApplication::translate("ScheduleForm", "Your computer’s local time. If it’s asleep or off then, Tolm backs up as soon as it can.");
    case Kind::Monthly:
        return QCoreApplication::translate("ScheduleForm", "In months without that day, on the last day. If your computer is asleep or off then, Tolm backs "
                  "up as soon as it can.");
    // Manual shares the final return, which also gives any value outside the listed kinds a text.
    case Kind::Manual: break;
    }
    return QCoreApplication::translate("ScheduleForm", "Tolm backs up only when you choose Back Up Now.");
}

bool scheduletext::showsGapWarning(const SchedulePlan::Frequency &frequency)
{
    return frequency.kind == Kind::Manual || frequency.kind == Kind::Weekly || frequency.kind == Kind::Monthly;
}

bool scheduletext::showsGmailGapSentence(const SchedulePlan::Frequency &frequency, const QString &provider)
{
    // Covers fewer kinds than showsGapWarning: weekly has the warning without this sentence, so
    // the sentence doesn't appear alone. The provider must match exactly; "Gmail" with a capital
    // doesn't.
    return provider == QLatin1String("gmail") && (frequency.kind == Kind::Manual || frequency.kind == Kind::Monthly);
}

QString scheduletext::firstBackupNote(FirstBackup::Note note)
{
    // Two questions decide the note, whether the account is Gmail and whether backups go on in the
    // background. The last of the four cases leaves the switch and uses the final return.
    switch (note) {
    case FirstBackup::Note::carriesOn:
        return QCoreApplication::translate("ScheduleForm", "The first backup downloads all your mail and may take a while. You can close the window: Tolm "
                  "carries on.");
    case FirstBackup::Note::gmailCarriesOn:
        return QCoreApplication::translate("ScheduleForm", "The first backup downloads all your mail. Gmail limits how much can be downloaded per day, so a "
                  "large mailbox may take a few days; Tolm carries on by itself.");
    case FirstBackup::Note::keepOpen:
        return QCoreApplication::translate("ScheduleForm", "The first backup downloads all your mail and may take a while. Background backups are off: keep "
                  "Tolm open until it ends. If you close it, the backup continues from where it left off the next "
                  "time you open Tolm.");
    case FirstBackup::Note::gmailKeepOpen:
        break;
    }
    return QCoreApplication::translate("ScheduleForm", "The first backup downloads all your mail. Gmail limits how much can be downloaded per day, so a large "
              "mailbox may take a few days. Background backups are off: when the daily limit stops it, choose Back "
              "Up Now the next day, or turn on background backups so Tolm carries on by itself.");
}

} // namespace tolm
