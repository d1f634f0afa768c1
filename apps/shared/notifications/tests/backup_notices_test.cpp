// Finished backups as the job supervisor hands them over: the policy's
// notices posted with the labels, the state stored back in shared.conf
// whether or not anything was posted.
#include "notifications/backup_notices.h"
#include "notifications/notification_state.h"

#include "services/tolm_settings.h"

#include "notice_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

EngineStatus::Job backupJob(std::int64_t id, const std::string &status)
{
    EngineStatus::Job job;
    job.jobId = id;
    job.kind = "backup";
    job.state = "done";
    job.result = test::backupResult({{4, status}});
    return job;
}

TEST(BackupNotices, PostsThePolicysNoticesWithLabelsAndStoresTheState)
{
    test::TempDir dir("tolm-backup-notices");
    TolmSettings settings(dir / "shared.conf");
    std::vector<TolmNotice> posted;
    BackupNotices::Labels postedAccounts;
    int labelReads = 0;
    const auto post = [&](const std::vector<TolmNotice> &notices, const BackupNotices::Labels &accounts,
                          const BackupNotices::Labels &) {
        posted = notices;
        postedAccounts = accounts;
        return QtFuture::makeReadyFuture();
    };
    const auto labels = [&] {
        ++labelReads;
        return std::pair<BackupNotices::Labels, BackupNotices::Labels>{{{4, "Work"}}, {}};
    };

    // A first complete copy: one notice, labels read once.
    BackupNotices::deliver({backupJob(1, "ok")}, false, settings,
                           post, labels);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, TolmNotice::Kind::firstCopyFinished);
    EXPECT_EQ(postedAccounts.at(4), "Work");
    EXPECT_EQ(labelReads, 1);
    EXPECT_TRUE(NotificationState::load(settings).firstCopyDone.contains(4));

    // Nothing to say: the state is still stored, the labels are not read.
    posted.clear();
    BackupNotices::deliver({backupJob(2, "ok")}, false, settings,
                           post, labels);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(labelReads, 1);
    EXPECT_TRUE(NotificationState::load(settings).firstCopyDone.contains(4));
}

} // namespace
} // namespace tolm
