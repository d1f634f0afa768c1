// The account page's statistics over a real application model: the texts
// that depend on the time follow the clock as the page's other texts do.
// (That a saved edit of the folders shows at once is in the account pages'
// Qt Quick tests, over a Dovecot account.)
#include "statistics_model.h"

#include "../../MainWindow/tests/window_model_fixture.h"

#include <QVariantList>
#include <QVariantMap>

namespace tolm::test {
namespace {

class StatisticsModelTest : public WindowModelTest {};

TEST_F(StatisticsModelTest, TheHistoryFollowsTheClock)
{
    AppModel &model = startedModel();
    const std::int64_t id = importAccount(model, QStringLiteral("Letters"));
    ASSERT_GT(id, 0);
    auto now = std::chrono::system_clock::now();
    StatisticsModel stats;
    stats.now = [&now] { return now; };
    stats.setTickInterval(20ms);
    stats.setAppModel(&model);
    stats.setAccountId(id);
    const auto caption = [&] { return stats.view().value(QStringLiteral("historyCaption")).toString(); };
    ASSERT_TRUE(waitFor([&] { return caption() == QStringLiteral("Last 30 days"); })) << caption().toStdString();

    // Forty days later, with nothing else happening: the import is no
    // longer among the last 30 days.
    now += std::chrono::hours(24 * 40);
    EXPECT_TRUE(waitFor([&] { return caption() == QStringLiteral("Latest runs"); }, 5s)) << caption().toStdString();
}

} // namespace
} // namespace tolm::test
