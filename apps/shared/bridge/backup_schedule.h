// BackupSchedule: when an account is backed up automatically, as the engine
// takes it inside account requests: {"kind": ...} followed by the fields of
// its case. Times are minutes after midnight, weekdays 1 = Monday to
// 7 = Sunday, days 1 to 31. The numbers are not range-checked here; the
// engine judges them when it stores the account.
#pragma once

#include <variant>

namespace tolm {

class JsonOut;
class JsonIn;

class BackupSchedule {
public:
    struct Interval {
        int minutes = 0;
        bool operator==(const Interval &) const = default;
    };
    struct Daily {
        int time = 0;
        bool operator==(const Daily &) const = default;
    };
    struct Weekly {
        int weekday = 0;
        int time = 0;
        bool operator==(const Weekly &) const = default;
    };
    struct Monthly {
        int day = 0;
        int time = 0;
        bool operator==(const Monthly &) const = default;
    };
    struct Manual {
        bool operator==(const Manual &) const = default;
    };
    using Case = std::variant<Interval, Daily, Weekly, Monthly, Manual>;

    BackupSchedule(Interval value) : m_value(value) {}
    BackupSchedule(Daily value) : m_value(value) {}
    BackupSchedule(Weekly value) : m_value(value) {}
    BackupSchedule(Monthly value) : m_value(value) {}
    BackupSchedule(Manual value) : m_value(value) {}

    static BackupSchedule interval(int minutes) { return Interval{minutes}; }
    static BackupSchedule daily(int time) { return Daily{time}; }
    static BackupSchedule weekly(int weekday, int time) { return Weekly{weekday, time}; }
    static BackupSchedule monthly(int day, int time) { return Monthly{day, time}; }
    static BackupSchedule manual() { return Manual{}; }

    const Case &value() const { return m_value; }

    // Writes "kind" and then the case's own keys, nothing else.
    void write(JsonOut &out) const;
    // Reads "kind" (required); a missing or null value of the case takes its
    // default (minutes 360, time 180, weekday 1, day 1) and keys the case does
    // not use are ignored. An unknown kind fails.
    static BackupSchedule read(const JsonIn &in);

    bool operator==(const BackupSchedule &) const = default;

private:
    Case m_value;
};

} // namespace tolm
