// LocalNotificationChannel: the one health channel there is. It passes the
// incidents of a stale-backup check through the notification policy with
// the shared notification state and posts the notices it chooses.
//
// One check at a time: the state is read, updated and written back without
// a lock (the agent runs the checks through its job supervisor, the
// application only while no agent runs).
#pragma once

#include "index/stale_backup_health.h"
#include "services/health_channel.h"
#include "notifications/notifier.h"
#include "notifications/tolm_notice.h"

#include <functional>
#include <string>
#include <vector>

namespace tolm {

class TolmSettings;

class LocalNotificationChannel : public HealthChannel {
public:
    // Posts notices (the notifier's post; replaceable for tests).
    using PostFunction = std::function<QFuture<void>(const std::vector<TolmNotice> &notices,
                                                     const NoticeLabels &accounts, const NoticeLabels &sinks)>;

    // `settings` holds the notification state and must outlive the channel.
    explicit LocalNotificationChannel(TolmSettings &settings, PostFunction post = {});

    std::string name() const override { return "local"; }
    // Reads the state, lets the policy choose, writes the state back (also
    // when nothing is chosen) and posts what was chosen with the account
    // labels and no destination labels.
    // Blocks until the notices are posted.
    void deliver(const std::vector<HealthIncident> &incidents, const NoticeLabels &labels, Instant now) override;

private:
    TolmSettings &m_settings;
    PostFunction m_post;
};

} // namespace tolm
