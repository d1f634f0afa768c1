// SchedulePlanModel: the schedule form's plan as QML sees it. The form
// binds its controls to these properties and every control writes straight
// into the plan; what the form shows (the when row, the weekday or day
// menu, the gap warning, the help line) follows from the frequency.
//
// Threads: GUI thread.
#pragma once

#include "services/schedule_plan.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <functional>
#include <optional>

namespace tolm {

class SchedulePlanModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The frequency menu: {text, value}; value "manual", "daily", "weekly",
    // "monthly" or "hours:<n>".
    Q_PROPERTY(QVariantList frequencyOptions READ frequencyOptions NOTIFY planChanged)
    Q_PROPERTY(QString frequency READ frequency WRITE setFrequency NOTIFY planChanged)
    // Minutes after midnight.
    Q_PROPERTY(int time READ time WRITE setTime NOTIFY planChanged)
    // What the time picker shows: the time as it exists today (a time the
    // day skips moves to the next one that does).
    Q_PROPERTY(int shownTime READ shownTime NOTIFY planChanged)
    Q_PROPERTY(int weekday READ weekday WRITE setWeekday NOTIFY planChanged)
    Q_PROPERTY(int day READ day WRITE setDay NOTIFY planChanged)
    Q_PROPERTY(bool onlyOnPower READ onlyOnPower WRITE setOnlyOnPower NOTIFY planChanged)
    Q_PROPERTY(bool avoidExpensiveNetworks READ avoidExpensiveNetworks WRITE setAvoidExpensiveNetworks NOTIFY
                   planChanged)
    // The account's provider ("gmail" changes the gap warning).
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(bool showsWhen READ showsWhen NOTIFY planChanged)
    Q_PROPERTY(QString whenLabel READ whenLabel NOTIFY planChanged)
    Q_PROPERTY(bool showsWeekday READ showsWeekday NOTIFY planChanged)
    Q_PROPERTY(bool showsDay READ showsDay NOTIFY planChanged)
    Q_PROPERTY(bool showsGapWarning READ showsGapWarning NOTIFY planChanged)
    Q_PROPERTY(bool showsGmailSentence READ showsGmailSentence NOTIFY planChanged)
    Q_PROPERTY(QString helpText READ helpText NOTIFY planChanged)
    // {text, value} in the locale's week order; days 1-31 as {text, value}.
    Q_PROPERTY(QVariantList weekdayOptions READ weekdayOptions NOTIFY planChanged)
    Q_PROPERTY(QVariantList dayOptions READ dayOptions NOTIFY planChanged)

public:
    explicit SchedulePlanModel(QObject *parent = nullptr);

    const SchedulePlan &plan() const { return m_plan; }
    void setPlan(const SchedulePlan &plan);

    // The menu value of a frequency, and back (nothing for an unknown text).
    static QString valueOf(const SchedulePlan::Frequency &frequency);
    static std::optional<SchedulePlan::Frequency> frequencyOf(const QString &value);

    QVariantList frequencyOptions() const;
    QString frequency() const { return valueOf(m_plan.frequency); }
    void setFrequency(const QString &value);
    int time() const { return m_plan.time; }
    void setTime(int minutes);
    int shownTime() const;
    int weekday() const { return m_plan.weekday; }
    void setWeekday(int weekday);
    int day() const { return m_plan.day; }
    void setDay(int day);
    bool onlyOnPower() const { return m_plan.onlyOnPower; }
    void setOnlyOnPower(bool on);
    bool avoidExpensiveNetworks() const { return m_plan.avoidExpensiveNetworks; }
    void setAvoidExpensiveNetworks(bool on);
    QString provider() const { return m_provider; }
    void setProvider(const QString &provider);

    bool showsWhen() const { return m_plan.hasTime(); }
    QString whenLabel() const;
    bool showsWeekday() const { return m_plan.frequency.kind == SchedulePlan::Frequency::Kind::Weekly; }
    bool showsDay() const { return m_plan.frequency.kind == SchedulePlan::Frequency::Kind::Monthly; }
    bool showsGapWarning() const;
    bool showsGmailSentence() const;
    QString helpText() const;
    QVariantList weekdayOptions() const;
    QVariantList dayOptions() const;

signals:
    void planChanged();
    void providerChanged();

private:
    void change(const std::function<void(SchedulePlan &)> &edit);

    SchedulePlan m_plan;
    QString m_provider;
};

} // namespace tolm
