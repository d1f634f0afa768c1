// The sidebar's rules: the destination row's name and the background
// card's texts.
#include "sidebar_models.h"

#include "services/run_conditions.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

namespace tolm::test {
namespace {

// The name is label, encryption and state joined with ", "; without encryption the middle part is
// left out, so "Bucket" and disabled give "Bucket, Paused". Markup in a label comes back
// unchanged.
TEST(SidebarDestination, TheRowReadsAsLabelEncryptionAndState)
{
    using S = DestinationState::Case;
    EXPECT_EQ(Sidebar::destinationAccessibleName("<b>USB</b>", true, S::unavailable),
              "<b>USB</b>, Encrypted (age), Unavailable");
    EXPECT_EQ(Sidebar::destinationAccessibleName("Bucket", false, S::disabled), "Bucket, Paused");
    EXPECT_EQ(Sidebar::destinationAccessibleName("Bucket", false, S::neverUploaded), "Bucket, Nothing uploaded yet");
    EXPECT_EQ(Sidebar::destinationAccessibleName("Bucket", false, S::ok), "Bucket, Up to date");
}

TEST(SidebarCard, TitlesDetailsAndDotsOfEveryState)
{
    using Dot = Sidebar::Card::Dot;
    // The interface locale's own date and time styles (ICU's, with its
    // narrow space before AM and PM), as in every other date of the program.
    const QLocale before;
    // The default locale is process-wide, so this changes it for any code that formats dates until
    // `before` is put back at the end. The checks in between are EXPECTs, which go on after a
    // failure and so still reach that line.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QTimeZone utc = QTimeZone::utc();
    // The expected texts are UTC wall-clock times, so every QDateTime names the zone: 15:30 must
    // read 3:30 PM on a machine in any zone.
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0), utc);
    const auto at = [&](const QDateTime &time) { return Instant(std::chrono::seconds(time.toSecsSinceEpoch())); };
    const Instant laterToday = at(QDateTime(QDate(2026, 3, 10), QTime(15, 30), utc));
    const Instant tomorrow = at(QDateTime(QDate(2026, 3, 11), QTime(8, 5), utc));
    const Instant nextYear = at(QDateTime(QDate(2027, 1, 2), QTime(8, 5), utc));

    // The rows fix which input wins while backups are on: a blocker hides both `due` and the next
    // time, and `due` hides the time, so laterToday reads "in a moment" with it and "today at 3:30
    // PM" without. In the needsApproval and off rows the detail is advice, although a next time is
    // given.
    const struct {
        AgentState state;
        std::optional<RunBlocker> waiting;
        std::optional<Instant> next;
        bool due;
        Sidebar::Card card;
    } cases[] = {
        {AgentState::on, std::nullopt, std::nullopt, false,
         {true, Dot::green, "Background backups on", "No backup scheduled"}},
        {AgentState::on, RunBlocker::onBattery, laterToday, true,
         {true, Dot::orange, "Background backups on", "Waiting: on battery"}},
        {AgentState::on, RunBlocker::meteredNetwork, std::nullopt, false,
         {true, Dot::orange, "Background backups on", "Waiting: metered network"}},
        {AgentState::on, std::nullopt, laterToday, true, {true, Dot::green, "Background backups on", "Next: in a moment"}},
        {AgentState::on, std::nullopt, laterToday, false,
         {true, Dot::green, "Background backups on", "Next: today at 3:30\u202FPM"}},
        {AgentState::on, std::nullopt, tomorrow, false,
         {true, Dot::green, "Background backups on", "Next: Mar 11, 2026, 8:05\u202FAM"}},
        {AgentState::on, std::nullopt, nextYear, false,
         {true, Dot::green, "Background backups on", "Next: Jan 2, 2027, 8:05\u202FAM"}},
        {AgentState::needsApproval, std::nullopt, laterToday, false,
         {false, Dot::orange, "Background backups need your approval", "Allow Tolm in the system settings"}},
        {AgentState::off, RunBlocker::onBattery, laterToday, false,
         {false, Dot::secondary, "Background backups off", "Turn them on in Settings › General"}},
        // Nothing to turn on where they cannot run.
        {AgentState::missing, std::nullopt, std::nullopt, false,
         {false, Dot::secondary, "Background backups unavailable", "Tolm backs up only when you choose Back Up Now"}},
    };
    for (const auto &[state, waiting, next, due, card] : cases) {
        const Sidebar::Card made = Sidebar::backgroundCard(state, waiting, next, due, now);
        EXPECT_EQ(made.on, card.on);
        EXPECT_EQ(made.dot, card.dot);
        // Compared as std::string so that GoogleTest prints a mismatch as text.
        EXPECT_EQ(made.title.toStdString(), card.title.toStdString());
        EXPECT_EQ(made.detail.toStdString(), card.detail.toStdString());
    }
    // Spanish writes the day first and a 24-hour clock.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // The same instants as in the table; only the locale differs. The word "Next" stays English
    // because it comes from the translations, which this test does not install.
    EXPECT_EQ(Sidebar::backgroundCard(AgentState::on, std::nullopt, tomorrow, false, now).detail.toStdString(),
              "Next: 11 mar 2026, 8:05");
    EXPECT_EQ(Sidebar::backgroundCard(AgentState::on, std::nullopt, laterToday, false, now).detail.toStdString(),
              "Next: today at 15:30");
    // Later tests in this process would otherwise format their dates in Spanish.
    QLocale::setDefault(before);
}

} // namespace
} // namespace tolm::test
