// BackupNotices: see backup_notices.h.
#include "notifications/backup_notices.h"

#include "notifications/notification_policy.h"
#include "notifications/notification_state.h"
#include "notifications/notifier.h"
#include "services/job_supervisor.h"
#include "services/tolm_settings.h"

#include <chrono>

namespace tolm::BackupNotices {

// Takes finished jobs through the policy against one loaded state, so what one job's result
// changes is already seen by the next. The chosen notices of all jobs go out in a single post,
// which is waited for. An empty `post` or `labels` is replaced by its default only once there is
// something to post.
void deliver(const std::vector<EngineStatus::Job> &finished, bool diskFull, TolmSettings &settings, PostFunction post,
             LabelReader labels)
{
    const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    NotificationState state = NotificationState::load(settings);
    std::vector<TolmNotice> notices;
    for (const EngineStatus::Job &job : finished) {
        // A job without a result gives the policy nothing to judge and leaves the state as it was.
        if (!job.result)
            continue;
        for (TolmNotice &notice : NotificationPolicy::evaluate(*job.result, state, now, diskFull))
            notices.push_back(std::move(notice));
    }
    // Comes before the early return because a silent run can still change the state, such as a
    // failure count still below the limit.
    state.store(settings);
    if (notices.empty())
        return;
    if (!labels)
        labels = [] {
            const JobSupervisor::Labels read = JobSupervisor::labels();
            return std::pair{read.accounts, read.sinks};
        };
    if (!post)
        post = [](const std::vector<TolmNotice> &all, const Labels &accounts, const Labels &sinks) {
            return Notifier::post(all, accounts, sinks);
        };
    const auto [accounts, sinks] = labels();
    post(notices, accounts, sinks).waitForFinished();
}

} // namespace tolm::BackupNotices
