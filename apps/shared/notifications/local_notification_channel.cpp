// Turning health incidents into notices.
#include "notifications/local_notification_channel.h"

#include "notifications/notification_policy.h"
#include "services/tolm_settings.h"

namespace tolm {

// Keeps the settings by reference and fills in the notifier when no post function is given; each
// delivery then loads the state, evaluates, stores and posts, in that order.
LocalNotificationChannel::LocalNotificationChannel(TolmSettings &settings, PostFunction post)
    : m_settings(settings), m_post(std::move(post))
{
    if (!m_post)
        m_post = [](const std::vector<TolmNotice> &notices, const NoticeLabels &accounts, const NoticeLabels &sinks) {
            return Notifier::post(notices, accounts, sinks);
        };
}

void LocalNotificationChannel::deliver(const std::vector<HealthIncident> &incidents, const NoticeLabels &labels,
                                       Instant now)
{
    NotificationState state = NotificationState::load(m_settings);
    const std::vector<TolmNotice> notices = NotificationPolicy::evaluate(incidents, state, now);
    // An empty incident list matters too: the policy then forgets its stale records, so an
    // account's next stale period starts afresh.
    state.store(m_settings);
    if (!notices.empty())
        m_post(notices, labels, {}).waitForFinished();
}

} // namespace tolm
