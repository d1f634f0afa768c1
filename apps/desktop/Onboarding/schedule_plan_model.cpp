// SchedulePlanModel: the plan behind the schedule form.
#include "schedule_plan_model.h"

#include "app_model_follow.h"
#include "schedule_texts.h"

#include <QLocale>
#include <QVariantMap>

#include <QCoreApplication>

namespace tolm {

namespace {

// Holds one schedule plan and offers it to QML as plain values, menus and texts. The setters for
// plan fields edit a copy through change(), and setPlan stores that copy and emits planChanged
// only if it differs, so bindings read the derived values again. Frequencies cross to QML as
// strings, written by valueOf and parsed by frequencyOf, so both must keep the same spelling.
QVariantMap option(const QString &text, const QVariant &value)
{
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

} // namespace

SchedulePlanModel::SchedulePlanModel(QObject *parent) : QObject(parent) {
    // The plan itself is unchanged here, so setPlan would stay silent; the signal is emitted
    // directly to have titles and labels read again.
    followLanguage(this, [this] { emit planChanged(); });
}

void SchedulePlanModel::setPlan(const SchedulePlan &plan)
{
    // This also ends the round trip when a control writes back the value it has just been given.
    if (plan == m_plan)
        return;
    m_plan = plan;
    emit planChanged();
}

void SchedulePlanModel::change(const std::function<void(SchedulePlan &)> &edit)
{
    // The edit must work on a copy: changed in place, m_plan would equal itself in setPlan and no
    // signal would follow.
    SchedulePlan plan = m_plan;
    edit(plan);
    setPlan(plan);
}

QString SchedulePlanModel::valueOf(const SchedulePlan::Frequency &frequency)
{
    using Kind = SchedulePlan::Frequency::Kind;
    switch (frequency.kind) {
    case Kind::Manual: return QStringLiteral("manual");
    case Kind::Hours: return QStringLiteral("hours:%1").arg(frequency.hours);
    case Kind::Daily: return QStringLiteral("daily");
    case Kind::Weekly: return QStringLiteral("weekly");
    case Kind::Monthly: return QStringLiteral("monthly");
    }
    return {};
}

std::optional<SchedulePlan::Frequency> SchedulePlanModel::frequencyOf(const QString &value)
{
    if (value == QLatin1String("manual"))
        return SchedulePlan::Frequency::manual();
    if (value == QLatin1String("daily"))
        return SchedulePlan::Frequency::daily();
    if (value == QLatin1String("weekly"))
        return SchedulePlan::Frequency::weekly();
    if (value == QLatin1String("monthly"))
        return SchedulePlan::Frequency::monthly();
    if (value.startsWith(QLatin1String("hours:"))) {
        bool number = false;
        // Six characters is the length of the prefix, so "hours:6" gives 6. "hours:", "hours:x"
        // and "hours:0" fail the next check and end as nullopt.
        const int hours = value.mid(6).toInt(&number);
        if (number && hours >= 1)
            return SchedulePlan::Frequency::everyHours(hours);
    }
    return std::nullopt;
}

QVariantList SchedulePlanModel::frequencyOptions() const
{
    QVariantList list;
    for (const SchedulePlan::Frequency &frequency : m_plan.frequencies())
        list.push_back(option(scheduletext::frequencyTitle(frequency), valueOf(frequency)));
    return list;
}

void SchedulePlanModel::setFrequency(const QString &value)
{
    // An unknown text leaves the plan as it is.
    if (const std::optional<SchedulePlan::Frequency> frequency = frequencyOf(value))
        change([&](SchedulePlan &plan) { plan.frequency = *frequency; });
}

void SchedulePlanModel::setTime(int minutes)
{
    // Accepts 0 to 1439, that is 00:00 to 23:59; 1440 is ignored, not wrapped to midnight.
    if (minutes >= 0 && minutes < 24 * 60)
        change([&](SchedulePlan &plan) { plan.time = minutes; });
}

int SchedulePlanModel::shownTime() const
{
    // Today's clock decides the result, so it can differ from time() while the stored minutes stay
    // untouched.
    const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return scheduletext::shownTime(m_plan.time, now, Calendar::system());
}

void SchedulePlanModel::setWeekday(int weekday)
{
    change([&](SchedulePlan &plan) { plan.weekday = weekday; });
}

void SchedulePlanModel::setDay(int day)
{
    change([&](SchedulePlan &plan) { plan.day = day; });
}

void SchedulePlanModel::setOnlyOnPower(bool on)
{
    change([&](SchedulePlan &plan) { plan.onlyOnPower = on; });
}

void SchedulePlanModel::setAvoidExpensiveNetworks(bool on)
{
    change([&](SchedulePlan &plan) { plan.avoidExpensiveNetworks = on; });
}

void SchedulePlanModel::setProvider(const QString &provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    emit providerChanged();
    // showsGmailSentence depends on the provider but is announced by planChanged, so
    // providerChanged alone would leave it stale.
    emit planChanged();
}

QString SchedulePlanModel::whenLabel() const
{
    if (m_plan.frequency.kind == SchedulePlan::Frequency::Kind::Daily)
        return QCoreApplication::translate("ScheduleForm", "Time");
    return QCoreApplication::translate("ScheduleForm", "Day and time");
}

bool SchedulePlanModel::showsGapWarning() const
{
    return scheduletext::showsGapWarning(m_plan.frequency);
}

bool SchedulePlanModel::showsGmailSentence() const
{
    return scheduletext::showsGmailGapSentence(m_plan.frequency, m_provider);
}

QString SchedulePlanModel::helpText() const
{
    return scheduletext::helpText(m_plan.frequency);
}

QVariantList SchedulePlanModel::weekdayOptions() const
{
    const QLocale locale;
    QVariantList list;
    // The locale changes only the order and the names; the value written to the plan remains the
    // weekday number.
    for (int weekday : scheduletext::weekdays(locale.firstDayOfWeek()))
        list.push_back(option(scheduletext::weekdayName(weekday, locale), weekday));
    return list;
}

QVariantList SchedulePlanModel::dayOptions() const
{
    const QLocale locale;
    QVariantList list;
    // The list is the same whatever the current month's length.
    for (int day = 1; day <= 31; ++day)
        list.push_back(option(locale.toString(day), day));
    return list;
}

} // namespace tolm
