// The rules of the setup wizard as tables: the title and advice of every
// setup problem, the schedule texts and the form's rounding, the low-disk
// mark, the folder changes a saved choice sends, and the Microsoft sign-in
// that begins and finishes on one engine.
#include "account_setup.h"
#include "app_model.h"
#include "setup_session.h"
#include "low_disk_space_reader.h"
#include "schedule_plan_model.h"
#include "schedule_texts.h"
#include "setup_problem_text.h"

#include "accounts/dns_lookup.h"
#include "bridge/tests/fake_transport.h"
#include "services/tolm_settings.h"

#include "temp_dir.h"

#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <set>

namespace tolm::test {
namespace {

// Drives the wizard's text functions and form objects directly, without QML or a network, often by
// running rows of input and expected value through one call and naming the row that fails. The
// texts are compared with the English wording, so no translation may be installed while the tests
// run. For the sign-in, FakeTransport stands behind AccountSetup: replies are queued first,
// setEngineSource and setAuthenticate supply futures that are already finished, and qWaitFor turns
// the event loop until working() falls. The fixtures point XDG_CONFIG_HOME into a temporary
// folder, because environment and settings are state the whole process shares.
struct ProblemCase {
    SetupProblem::Case problem;
    const char *title;
    const char *advice;
};

// Compares each row with what problemtext returns, then checks how the texts end. banner() puts ".
// " between the two parts, so a title with its own full stop would show two in a row, while the
// advice has to bring the closing one itself.
TEST(SetupProblemTexts, EveryProblemHasItsTitleAndAdvice)
{
    // The wording is written out here rather than taken from the code under test, so a changed
    // text has to be changed in both places. The strings hold typographic apostrophes as UTF-8,
    // which is why they are read with fromUtf8 below.
    const std::vector<ProblemCase> cases = {
        {SetupProblem::wrongPassword, "The server didn’t accept the email or password",
         "Check the address and password. If they’re right, make sure IMAP access is turned on in your provider’s "
         "webmail settings."},
        {SetupProblem::gmailAppPasswordNeeded, "Gmail needs an app password",
         "Use an app password, not your normal Gmail password. It needs 2-Step Verification on your Google account. "
         "In Google Workspace, the administrator must allow IMAP and app passwords."},
        {SetupProblem::imapDisabled, "IMAP is turned off for this mailbox",
         "Sign in with the same address you typed. In Microsoft 365, ask your administrator to turn on IMAP for your "
         "mailbox."},
        {SetupProblem::tlsFailure, "Can’t set up a secure connection",
         "Check the server name and port (usually 993). The server’s certificate must be valid for that name."},
        {SetupProblem::timeout, "The server took too long to answer",
         "Check your internet connection and the server name, then try again."},
        {SetupProblem::unreachable, "Can’t reach the server",
         "Check your internet connection and the server name, then try again."},
        {SetupProblem::serverRefused, "The server refused the connection", "Wait a few minutes and try again."},
        {SetupProblem::throttled, "The server is limiting connections right now", "Wait a few minutes and try again."},
        {SetupProblem::microsoftNotConfigured, "Microsoft sign-in isn’t available yet",
         "This version of Tolm doesn’t have its Microsoft registration yet. You can add the account as soon as an "
         "update includes it."},
        {SetupProblem::signInExpired, "The sign-in expired", "Sign in with Microsoft again."},
        {SetupProblem::signInCancelled, "The sign-in was cancelled",
         "Sign in again and accept the permissions Tolm asks for."},
        {SetupProblem::adminConsentRequired, "Your organization must approve Tolm",
         "Ask your organization’s administrator to approve Tolm for your account, then try again."},
        {SetupProblem::appRegistrationRejected, "Microsoft rejected Tolm’s sign-in request",
         "Try again later. If it keeps happening, contact Tolm support."},
        {SetupProblem::signInServiceUnavailable, "Can’t reach Microsoft’s sign-in service",
         "Check your internet connection and try again in a few minutes."},
        {SetupProblem::badKeys, "The access keys weren’t accepted",
         "Check the access key and secret. If they’re right, make sure the date and time of this computer are "
         "correct."},
        {SetupProblem::accessDenied, "These keys can’t write to the bucket",
         "Give these keys permission to read and write in this bucket, or use other keys."},
        {SetupProblem::noSuchBucket, "The bucket doesn’t exist",
         "Check the bucket name, or create the bucket in your provider’s console first."},
        {SetupProblem::wrongRegion, "The bucket is in another region", "Choose the region where the bucket was created."},
        {SetupProblem::destinationUnavailable, "The destination isn’t available",
         "Connect the disk or mount the network share, then try again."},
        {SetupProblem::destinationWriteTest, "The write test failed",
         "Tolm couldn’t write and read back a test file there. Check the permissions of the destination."},
        {SetupProblem::destinationExists, "This destination is already in Tolm",
         "Check it in the list instead of adding it again."},
        {SetupProblem::endpointTlsFailure, "Can’t set up a secure connection",
         "Check the endpoint address. The server’s certificate must be valid for that name and issued by an authority "
         "this computer trusts."},
        {SetupProblem::notMailServer, "That server isn’t a mail server",
         "Check the server name and port (usually 993): what answers there doesn’t speak IMAP."},
        {SetupProblem::endpointNotStorage, "That address isn’t a storage service",
         "Check the endpoint address: what answers there doesn’t speak the S3 protocol."},
        {SetupProblem::destinationInDataFolder, "This folder holds Tolm’s own data",
         "A backup kept inside Tolm’s data folder, or in a folder that holds it, would be lost with it. Choose a "
         "folder apart from it, for example on another disk."},
        {SetupProblem::encryptionMismatch, "This place already holds a backup saved another way",
         "An encrypted backup and an unencrypted one can’t share a place. Choose another folder or another bucket."},
        {SetupProblem::encryptionKeysNotReady, "The recovery key hasn’t been confirmed yet",
         "Turn encryption on again to save and confirm the recovery key, then add the destination."},
        {SetupProblem::recoveryMismatch, "That isn’t this computer’s recovery key",
         "Check that you pasted the whole key, from AGE-SECRET-KEY-1 to the end."},
        {SetupProblem::accountAlreadyAdded, "This account is already in Tolm",
         "It’s in the sidebar. If it’s no longer backed up, open it and sign in again."},
        {SetupProblem::accountStopped, "This account is no longer backed up",
         "Sign in again to back it up or restore into it. Its saved mail is still here."},
        {SetupProblem::accountDeleting, "The saved backup of this account is being deleted",
         "Finish deleting it from the account’s page first."},
        {SetupProblem::accountOnDestination, "This account still backs up to that destination",
         "Uncheck the destination in Edit and save, then delete the account’s files there."},
        {SetupProblem::offlineAccount, "This account was imported from files and has no server",
         "Search it, export it or restore it into another account. To add more mail to it, import more files."},
        {SetupProblem::importUnreadable, "Tolm can’t read what you chose",
         "Check that the file or folder is still there and the disk is connected, then choose it again."},
        {SetupProblem::importNotMbox, "There’s no mailbox file in what you chose",
         "Choose an .mbox file (such as Google Takeout’s), an Apple Mail mailbox or a Thunderbird profile folder."},
        {SetupProblem::busy, "A backup is using the data right now", "Try again when the current backup ends."},
        {SetupProblem::keychain, "Can’t save the password in the keyring", "Unlock this computer’s keyring and try again."},
        {SetupProblem::diskFull, "The disk with Tolm’s data is full",
         "Free up space on the disk that holds Tolm’s data, then try again."},
        {SetupProblem::clockWrong, "This computer’s clock may be wrong",
         "The server’s certificate isn’t valid yet by this computer’s date and time. Check the date, time and time "
         "zone in the system settings, then try again."},
        {SetupProblem::indexDamaged, "Tolm’s index file is damaged",
         "The mail saved in the archive is untouched. Tolm stopped writing to the index so the damage doesn’t "
         "spread, and backups wait. Keep Tolm’s data folder as it is and contact Tolm support."},
        {SetupProblem::indexUnavailable, "Tolm can’t open or write its index file",
         "The mail saved in the archive is untouched. Check that the disk is connected and not read-only, and that "
         "the file and its folder belong to you, then try again."},
        {SetupProblem::indexMissing, "Tolm’s index file is missing",
         "The mail saved in the archive is untouched. Tolm doesn’t make a new, empty index over it, and backups "
         "wait. Put the index file back from a copy of Tolm’s data folder, or keep the data folder as it is and "
         "contact Tolm support."},
        {SetupProblem::invalidInput, "Some details aren’t valid", "Review the details and try again."},
        {SetupProblem::systemFolder, "This folder belongs to the system",
         "Tolm doesn’t save backups in system folders such as /etc, /usr or /var. Choose a folder in your home folder "
         "or on an external disk."},
        {SetupProblem::settingsNotSaved, "Tolm couldn’t save the setting",
         "Another Tolm program kept the settings busy. Change the setting again in a moment."},
        {SetupProblem::programFolderUnusable, "Background backups can’t start from Tolm’s folder",
         "The name of the folder Tolm is installed in can’t be used to start it in the background. Move Tolm to a "
         "folder with a plain name, then turn background backups on again."},
        {SetupProblem::unknown, "Something went wrong", "Try again. If it keeps happening, contact Tolm support."},
    };
    // Works together with the set checked after the loop: 47 rows with 47 different cases means
    // that none is listed twice. A row copied without changing its case would keep the size at 47
    // but leave the set at 46. A new problem needs its row and both numbers raised.
    ASSERT_EQ(cases.size(), 47u) << "one row per problem";
    std::set<int> seen;
    for (const ProblemCase &c : cases) {
        // Adds the case's name to any failure in this round of the loop; without it a failed
        // ending check would not tell which row it belongs to.
        SCOPED_TRACE(std::string(SetupProblem(c.problem).name()));
        seen.insert(c.problem);
        EXPECT_EQ(problemtext::title(c.problem), QString::fromUtf8(c.title));
        EXPECT_EQ(problemtext::advice(c.problem), QString::fromUtf8(c.advice));
        EXPECT_FALSE(problemtext::title(c.problem).endsWith(QLatin1Char('.')));
        EXPECT_TRUE(problemtext::advice(c.problem).endsWith(QLatin1Char('.')));
    }
    EXPECT_EQ(seen.size(), 47u);
}

TEST(SetupProblemTexts, TheBannerJoinsTitleAndAdviceAndUnknownNumbersReadAsUnknown)
{
    EXPECT_EQ(problemtext::banner(SetupProblem::busy),
              QString::fromUtf8("A backup is using the data right now. Try again when the current backup ends."));
    // QML hands the case over as a plain int, so numbers outside the enum can arrive. One past
    // unknown and a negative one both get unknown's title. That includes -1, which
    // AccountSetup::problem() returns when there is no problem, so a view has to look for -1
    // before it asks for a text.
    EXPECT_EQ(ProblemTexts::title(SetupProblem::unknown + 1), problemtext::title(SetupProblem::unknown));
    EXPECT_EQ(ProblemTexts::title(-1), problemtext::title(SetupProblem::unknown));
    EXPECT_TRUE(ProblemTexts::showsDetail(SetupProblem::unknown));
    EXPECT_FALSE(ProblemTexts::showsDetail(SetupProblem::wrongPassword));
}

// A server that cannot be reached or answers too late is named in the
// advice when it is the one that fails; every other problem keeps its own.
TEST(SetupProblemTexts, TheServerThatDoesNotAnswerIsNamedOnlyForTheConnectionProblems)
{
    // U+2068 and U+2069 are the Unicode marks that isolate a piece of text whose direction may
    // differ, so the host name keeps its own order inside a right-to-left sentence. They are part
    // of the expected string, and a comparison without them fails.
    const QString named = QString::fromUtf8("\u2068imap.example.org\u2069 doesn’t answer. Check the server name and "
                                            "port, then try again.");
    const struct {
        SetupProblem::Case problem;
        const char *server;
        QString advice;
    } cases[] = {
        {SetupProblem::unreachable, "imap.example.org", named},
        {SetupProblem::timeout, "imap.example.org", named},
        {SetupProblem::unreachable, "", problemtext::advice(SetupProblem::unreachable)},
        {SetupProblem::wrongPassword, "imap.example.org", problemtext::advice(SetupProblem::wrongPassword)},
        {SetupProblem::tlsFailure, "imap.example.org", problemtext::advice(SetupProblem::tlsFailure)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(SetupProblem(c.problem).name()) + " " + c.server);
        // Both entry points are checked on each row, since the views reach the text through the
        // int-taking wrapper and C++ code through the namespace function. The row with the empty
        // server must fall back to the general advice in both.
        EXPECT_EQ(problemtext::advice(c.problem, QString::fromUtf8(c.server)), c.advice);
        EXPECT_EQ(ProblemTexts::advice(c.problem, QString::fromUtf8(c.server)), c.advice);
    }
    // Guards the table above: the general advice must not contain the server, otherwise the
    // fallback rows could pass while a name was shown.
    EXPECT_FALSE(problemtext::advice(SetupProblem::unreachable).contains(QLatin1String("imap.example.org")));
}

// The text under the alert's title: the advice, where the data lies for a
// full disk, and the engine's message only for the problems that show it.
TEST(SetupProblemTexts, TheAlertTextSaysWhereTheFullDiskIsAndKeepsTheEngineMessageForFour)
{
    // Handed in with diskFull, whose expected text has the data folder on a second line but not
    // this message.
    const std::string engine = "local storage failure: database or disk is full";
    EXPECT_EQ(problemtext::alertText(SetupProblem::diskFull, engine, "/home/ann/.local/share/tolm/data"),
              QString::fromUtf8("Free up space on the disk that holds Tolm’s data, then try again.\n"
                                "Tolm’s data: /home/ann/.local/share/tolm/data"));
    // For busy neither the message nor the directory is added; the result is the bare advice.
    EXPECT_EQ(problemtext::alertText(SetupProblem::busy, "another backup or restore", "/d"),
              problemtext::advice(SetupProblem::busy));
    // A blank line separates the engine's message from the advice. With an empty message, checked
    // next, the separator has to go too, so the text does not end in two line breaks.
    EXPECT_EQ(problemtext::alertText(SetupProblem::unknown, "index: database error", "/d"),
              problemtext::advice(SetupProblem::unknown) + "\n\nindex: database error");
    EXPECT_EQ(problemtext::alertText(SetupProblem::unknown, "", "/d"), problemtext::advice(SetupProblem::unknown));
    // A damaged, unusable or missing index: which file.
    for (const SetupProblem problem :
         {SetupProblem::indexDamaged, SetupProblem::indexUnavailable, SetupProblem::indexMissing}) {
        // The expected text adds one line with the file's path, formed from the data directory
        // plus store/index.sqlite. The engine's message is handed in as well but is not part of
        // it.
        EXPECT_EQ(problemtext::alertText(problem, "index: database error: file is not a database",
                                         "/home/ann/.local/share/tolm/data"),
                  problemtext::advice(problem)
                      + QString::fromUtf8("\nThe index file: /home/ann/.local/share/tolm/data/store/index.sqlite"));
    }
}

// The interface locale for one test, then back to the one before.
class DefaultLocale {
public:
    // m_before is initialised before this body runs, and a default-constructed QLocale takes on
    // the default in force at that moment. So it already holds the old locale when setDefault
    // replaces it; reading it after that call would save the new one instead.
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Runs on an early return from a failed ASSERT as well, so the next test does not inherit this
    // locale.
    ~DefaultLocale() { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

// Builds an instant from a date and time in UTC, with no time zone applied. For example utc(2026,
// 3, 10, 12) is noon UTC, which is 13:00 in Madrid, and utc(2026, 3, 29, 12) is 14:00 there
// because summer time has begun.
Instant utc(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    using namespace std::chrono;
    // The parameter hides std::chrono::year, hence the full name. Its type matters: year / month /
    // day builds a calendar date only because the first operand is a chrono year; with a plain int
    // the first slash would be an integer division.
    return time_point_cast<seconds>(sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute));
}

TEST(ScheduleTexts, StoredSchedulesReadAsOneLine)
{
    // British English writes the time with 24 hours and two digits, which the expected texts rely
    // on; the machine's own locale could give "3:00 AM" instead.
    const DefaultLocale british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const Calendar madrid("Europe/Madrid");
    // A day without a clock change in Madrid, so the times appear just as they are stored.
    const Instant now = utc(2026, 3, 10, 12);
    // Times are minutes after midnight: 180 is 3 × 60, so 03:00, and 1290 is 21 × 60 + 30, so
    // 21:30. Intervals are minutes as well: 120 divides into 2 whole hours, while 90 does not and
    // therefore stays in minutes.
    const struct {
        BackupSchedule schedule;
        const char *text;
    } cases[] = {
        {BackupSchedule::interval(60), "Every hour"},
        {BackupSchedule::interval(120), "Every 2 hours"},
        {BackupSchedule::interval(90), "Every 90 minutes"},
        {BackupSchedule::daily(180), "Every day at 03:00"},
        {BackupSchedule::weekly(7, 1290), "Every Sunday at 21:30"},
        // Weekdays wrap around seven as the weekday menu names them.
        {BackupSchedule::weekly(0, 600), "Every Sunday at 10:00"},
        {BackupSchedule::weekly(8, 600), "Every Monday at 10:00"},
        {BackupSchedule::monthly(31, 0), "On day 31 of every month at 00:00"},
        {BackupSchedule::manual(), "Manual: only when you choose Back Up Now"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scheduletext::scheduleText(c.schedule, now, madrid), QString::fromUtf8(c.text));
}

// 29 March 2026 in Madrid skips from 02:00 to 03:00; 25 October repeats
// 02:00 to 03:00.
TEST(ScheduleTexts, ATimeTheDaySkipsShowsAsTheNextTimeThatExists)
{
    const DefaultLocale british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const Calendar madrid("Europe/Madrid");
    // In the gap a time moves to the first one that exists, not forward by an hour: 150 (02:30)
    // becomes 180 (03:00), not 210. The start of the gap, 120 (02:00), is itself skipped and moves
    // too, while 200 (03:20) lies behind it and stays. In October 02:30 happens twice, and the
    // shown time stays 150.
    const struct {
        const char *what;
        // Chooses the day whose clock changes count. Noon UTC falls on the same date in Madrid,
        // and the gap still applies although it has already passed by then.
        Instant now;
        int minutes;
        int shown;
    } cases[] = {
        {"an ordinary day", utc(2026, 3, 10, 12), 150, 150},
        {"in the gap", utc(2026, 3, 29, 12), 150, 180},
        {"at the start of the gap", utc(2026, 3, 29, 12), 120, 180},
        {"after the gap", utc(2026, 3, 29, 12), 200, 200},
        {"a repeated time", utc(2026, 10, 25, 12), 150, 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scheduletext::shownTime(c.minutes, c.now, madrid), c.shown);
    }
    // The same stored schedule reads differently on two consecutive days: 02:30 is shown as 03:00
    // only on the day that skips it. The text therefore depends on `now` and is not a fixed
    // property of the schedule.
    EXPECT_EQ(scheduletext::scheduleText(BackupSchedule::daily(150), utc(2026, 3, 29, 12), madrid),
              QStringLiteral("Every day at 03:00"));
    EXPECT_EQ(scheduletext::scheduleText(BackupSchedule::daily(150), utc(2026, 3, 30, 12), madrid),
              QStringLiteral("Every day at 02:30"));
}

TEST(ScheduleTexts, TimesNeverShowSecondsWhateverTheLocale)
{
    // UTC has no clock changes, which leaves the locale as the one thing that varies between the
    // rows.
    const Calendar utcCalendar("UTC");
    const Instant now = utc(2026, 3, 10, 12);
    const struct {
        QLocale locale;
        const char *text;
    } cases[] = {
        // No language set at all reads as American English.
        {QLocale::c(), "Every day at 3:05\u202fAM"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Every day at 3:05\u202fAM"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "Every day at 3:05"},
        {QLocale(QLocale::German, QLocale::Germany), "Every day at 03:05"},
    };
    for (const auto &c : cases) {
        // Created inside the loop, so each row's locale is taken back before the next one is set.
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(scheduletext::scheduleText(BackupSchedule::daily(185), now, utcCalendar), QString::fromUtf8(c.text))
            << c.locale.name().toStdString();
    }
}

TEST(ScheduleTexts, TheWeekStartsOnTheLocalesFirstDayAndNamesWrapAroundSeven)
{
    // Days are numbered from Monday as 1 to Sunday as 7, as in Qt::DayOfWeek. The list keeps that
    // cycle and only starts elsewhere: from Sunday it runs 7, then 1 to 6.
    EXPECT_EQ(scheduletext::weekdays(Qt::Sunday), (std::vector<int>{7, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(scheduletext::weekdays(Qt::Monday), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(scheduletext::weekdayName(7, locale), QStringLiteral("Sunday"));
    // One step outside the range on either side wraps, so 0 reads like 7 and 8 like 1. A negative
    // number does not wrap: -1 gives an empty name, as the last check shows.
    EXPECT_EQ(scheduletext::weekdayName(0, locale), QStringLiteral("Sunday"));
    EXPECT_EQ(scheduletext::weekdayName(1, locale), QStringLiteral("Monday"));
    EXPECT_EQ(scheduletext::weekdayName(8, locale), QStringLiteral("Monday"));
    EXPECT_EQ(scheduletext::weekdayName(-1, locale), QString());
}

// Gives the form tests a configuration folder of their own, so that what they read from the
// settings does not come from the user's. The folder is a member, which means it exists before
// SetUp() puts its path into the environment.
class ScheduleFormTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_home / "config").string())); }
    TempDir m_home{"tolm-schedule-form"};
};

TEST_F(ScheduleFormTest, AStoredIntervalRoundsToWholeHoursAndTheMenuOffersThem)
{
    // Halves round up and nothing falls below one hour: 90 minutes is 1.5 hours and becomes 2, 150
    // is 2.5 and becomes 3. 20 minutes is a third of an hour and would round to 0, but the result
    // is held at 1, as it is for a single minute.
    const struct {
        int minutes;
        const char *frequency;
    } cases[] = {{90, "hours:2"}, {30, "hours:1"}, {20, "hours:1"}, {150, "hours:3"}, {360, "hours:6"}, {1, "hours:1"}};
    for (const auto &c : cases) {
        // A new form for each row, so no choice carries over from the row before.
        SchedulePlanModel form;
        form.setPlan(SchedulePlan::fromSchedule(BackupSchedule::interval(c.minutes), TolmSettings::shared()));
        EXPECT_EQ(form.frequency(), QString::fromLatin1(c.frequency)) << c.minutes << " minutes";
    }
    SchedulePlanModel form;
    form.setPlan(SchedulePlan::fromSchedule(BackupSchedule::interval(120), TolmSettings::shared()));
    QStringList values;
    // Each option is a map, and its "value" entry is the same kind of string that setFrequency()
    // takes and frequency() returns. The order of the list is compared too.
    for (const QVariant &option : form.frequencyOptions())
        values << option.toMap().value(QStringLiteral("value")).toString();
    // "hours:2" is offered, in its numerical place, because the form currently holds a two-hour
    // plan. Once three hours are chosen below, the entry disappears from the menu.
    EXPECT_EQ(values, (QStringList{"manual", "hours:1", "hours:2", "hours:3", "hours:6", "hours:12", "daily", "weekly",
                                   "monthly"}));
    form.setFrequency(QStringLiteral("hours:3"));
    values.clear();
    for (const QVariant &option : form.frequencyOptions())
        values << option.toMap().value(QStringLiteral("value")).toString();
    EXPECT_FALSE(values.contains(QStringLiteral("hours:2")));
    // The chosen string comes back as minutes: "hours:3" is 3 × 60 = 180.
    EXPECT_EQ(form.plan().schedule(), BackupSchedule::interval(180));
}

TEST_F(ScheduleFormTest, WhatTheFormShowsFollowsTheFrequency)
{
    const struct {
        const char *frequency;
        const char *provider;
        // In the same order as the checks in the loop: time, weekday, day of the month, gap
        // warning, Gmail sentence. In these rows the gap warning depends on the frequency alone,
        // appearing from weekly upwards and for manual. The Gmail sentence needs the Gmail
        // provider as well and is still absent for weekly.
        bool when, weekday, day, gap, gmailSentence;
    } cases[] = {
        {"hours:6", "gmail", false, false, false, false, false},
        {"daily", "gmail", true, false, false, false, false},
        {"weekly", "gmail", true, true, false, true, false},
        {"monthly", "gmail", true, false, true, true, true},
        {"monthly", "imap", true, false, true, true, false},
        {"manual", "gmail", false, false, false, true, true},
        {"manual", "imap", false, false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " " + c.provider);
        SchedulePlanModel form;
        form.setProvider(QString::fromLatin1(c.provider));
        form.setFrequency(QString::fromLatin1(c.frequency));
        EXPECT_EQ(form.showsWhen(), c.when);
        EXPECT_EQ(form.showsWeekday(), c.weekday);
        EXPECT_EQ(form.showsDay(), c.day);
        EXPECT_EQ(form.showsGapWarning(), c.gap);
        EXPECT_EQ(form.showsGmailSentence(), c.gmailSentence);
    }
    // Switching away and back keeps the day and time chosen before.
    SchedulePlanModel form;
    form.setFrequency(QStringLiteral("weekly"));
    // A form whose day and time were not touched starts on Monday (1) at 03:00 (180).
    EXPECT_EQ(form.weekday(), 1);
    EXPECT_EQ(form.time(), 180);
    form.setWeekday(5);
    form.setTime(1290);
    // An interval shows neither day nor time, but the form must keep both: Friday (5) and 21:30
    // (1290) are back as soon as weekly is chosen again.
    form.setFrequency(QStringLiteral("hours:6"));
    form.setFrequency(QStringLiteral("weekly"));
    EXPECT_EQ(form.plan().schedule(), BackupSchedule::weekly(5, 1290));
    form.setFrequency(QStringLiteral("monthly"));
    // Weekly and monthly share the time but not the day. The 21:30 set for weekly carries over,
    // while the day of the month is still its initial 1 and not the weekday 5.
    EXPECT_EQ(form.plan().schedule(), BackupSchedule::monthly(1, 1290));
}

TEST(LowDiskSpace, TheNoteShowsBelowFiveGibibytesOnly)
{
    // The mark is 5 × 1024³ = 5,368,709,120 bytes, and only less than that counts as low: one byte
    // below shows the note, the mark itself does not. Zero is a real amount and is low, whereas -1
    // is not treated as low although it is smaller than the mark.
    const struct {
        qint64 free;
        bool low;
    } cases[] = {{5'368'709'119, true}, {5'368'709'120, false}, {0, true}, {-1, false}, {100'000'000'000, false}};
    for (const auto &c : cases) {
        LowDiskSpaceReader reader;
        reader.setFree(c.free);
        EXPECT_EQ(reader.low(), c.low) << c.free;
        // The message and the flag must agree: there is a text exactly when low() is true.
        EXPECT_EQ(reader.message().isEmpty(), !c.low) << c.free;
    }
    LowDiskSpaceReader empty;
    empty.setFree(0);
    // Pins only the first sentence, with the wording for nothing left at all.
    EXPECT_TRUE(empty.message().startsWith(QStringLiteral("Zero KB free on this computer.")));
}

// Builds the reply to an added account from pairs of folder id and proposed tick; the name follows
// from the id, so 2 becomes "folder2", and no folder gets a special use. Account id and provider
// are the same for each call, since the test using it varies only the folders.
AccountAdded addedWith(std::vector<std::pair<std::int64_t, bool>> folders)
{
    AccountAdded added;
    added.accountId = 9;
    added.provider = "imap";
    for (const auto &[id, included] : folders)
        added.folders.push_back({id, "folder" + std::to_string(id), std::nullopt, included});
    return added;
}

TEST(FolderChoice, OnlyFoldersWhoseTickDiffersFromTheProposalAreSent)
{
    const AccountAdded added = addedWith({{1, true}, {2, true}, {3, false}});
    // The second argument maps folder ids to the ticks the user chose. An id missing from it keeps
    // the proposal, so an empty map changes nothing, and neither does a map that repeats the
    // proposal.
    EXPECT_TRUE(AccountSetup::changedFolders(added, {}).empty());
    EXPECT_TRUE(AccountSetup::changedFolders(added, {{1, true}, {2, true}, {3, false}}).empty());
    // Folder 1 is not in the choice and stays out of the result. 2 was proposed and is now off, 3
    // was not proposed and is now on, so both are sent with their new value.
    EXPECT_EQ(AccountSetup::changedFolders(added, {{2, false}, {3, true}}),
              (std::vector<AccountUpdate::Folder>{{2, false}, {3, true}}));
    // Ids the reply does not list are ignored.
    EXPECT_TRUE(AccountSetup::changedFolders(added, {{77, false}}).empty());
}

// Two engines: the first the sign-in reaches, and one that would answer if
// the finish went elsewhere.
class MicrosoftSignIn : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_home / "config").string())); }

    // Wraps a JSON text as a successful engine reply, in the SecretText that a response carries.
    static EngineResponse ok(const std::string &json) { return EngineResponse::ok(SecretText(json)); }

    TempDir m_home{"tolm-microsoft-sign-in"};
    // Held by shared_ptr because the engine client gets the same object: the test queues replies
    // before the sign-in and reads the recorded requests from it afterwards.
    std::shared_ptr<FakeTransport> m_first = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeTransport> m_second = std::make_shared<FakeTransport>();
};

TEST_F(MicrosoftSignIn, BeginsAndFinishesOnTheSameEngine)
{
    // Replies are handed out in the order they are queued: this one answers the begin, the next
    // one the adding of the account. Swapped, the begin would receive an account and no request
    // id.
    m_first->answer(ok(R"({"request_id":"r1","url":"https://login.example/authorize","redirect_uri":"http://127.0.0.1:5/cb","callback_scheme":"http"})"));
    m_first->answer(ok(R"({"account_id":12,"provider":"outlook","folders":[{"id":1,"name":"INBOX","special_use":null,"included":true},{"id":2,"name":"Junk","special_use":"\\Junk","included":false}],"warnings":[]})"));
    // Counts how often the setup asks for an engine client. It is declared ahead of the setup
    // whose callback refers to it, so it outlives that callback.
    int clients = 0;
    AccountSetup setup;
    setup.setEngineSource([&] {
        // Every call after the first would reach the other engine.
        const auto transport = clients++ == 0 ? m_first : m_second;
        return QtFuture::makeReadyFuture(Result<EngineClient>(EngineClient(transport)));
    });
    std::string begunId;
    // Takes the place of the browser: it notes the request id it was given and at once returns a
    // callback address on the redirect_uri from the first reply, with a code in it.
    setup.setAuthenticate([&](const OAuthBegun &begun) {
        begunId = begun.requestId;
        return QtFuture::makeReadyFuture(
            AccountSetup::BrowserOutcome(std::optional<QUrl>(QUrl(QStringLiteral("http://127.0.0.1:5/cb?code=abc&state=s")))));
    });
    setup.setEmail(QStringLiteral("ana@outlook.com"));
    setup.chooseKind(QStringLiteral("microsoft"));
    setup.signInWithMicrosoft();
    // qWaitFor runs the event loop, which the steps of the sign-in need in order to continue on
    // this thread; a plain sleep would block them. It is an ASSERT because what follows is only
    // meaningful once the sign-in has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.working(); }, 5000));

    EXPECT_EQ(begunId, "r1");
    EXPECT_EQ(clients, 1) << "one engine client for the whole sign-in";
    EXPECT_TRUE(m_second->requests().empty());
    const std::vector<EngineRequest> sent = m_first->requests();
    // Must stop the test when it fails, since the next lines index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cmd, EngineRequest::Command::oauthBegin);
    EXPECT_EQ(sent[1].cmd, EngineRequest::Command::accountAdd);
    const std::string body = sent[1].json->reveal();
    // The finish has to carry the id from the begin along with the code from the callback address,
    // as the engine ties the two halves together by that id.
    EXPECT_NE(body.find(R"("request_id":"r1")"), std::string::npos) << body;
    EXPECT_NE(body.find("code=abc"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("kind":"manual")"), std::string::npos) << body;
    ASSERT_TRUE(setup.hasAdded());
    EXPECT_EQ(setup.addedAccountId(), 12);
    EXPECT_EQ(setup.problem(), -1);
    // The new account's id is also written to the settings under this key, not just kept in the
    // object. The settings are opened anew here, and the fixture has pointed them at its temporary
    // folder.
    EXPECT_EQ(TolmSettings::openStandard()->value("setupAccountPending").toLongLong(), 12);
}

TEST_F(MicrosoftSignIn, TheSignInDoesNotQueueBehindOtherWorkOnQtsSharedPool)
{
    // Every thread of Qt's shared pool is taken by work that waits.
    QThreadPool &shared = *QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable wake;
    bool free = false;
    for (int i = 0; i < shared.maxThreadCount(); ++i)
        shared.start([&] {
            std::unique_lock lock(mutex);
            // The predicate covers both orders of events: a job that gets here after `free` was
            // set does not wait at all, and one woken without cause goes back to waiting.
            wake.wait(lock, [&] { return free; });
        });
    // Runs on each way out, a failed ASSERT included. It has to wait for the jobs as well as wake
    // them, because they use the mutex, the condition variable and the flag on this stack frame.
    // Being declared after those three, the guard is destroyed before them.
    auto release = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            free = true;
        }
        wake.notify_all();
        shared.waitForDone();
    });

    m_first->answer(ok(R"({"request_id":"r1","url":"https://login.example/authorize","redirect_uri":"http://127.0.0.1:5/cb","callback_scheme":"http"})"));
    m_first->answer(ok(R"({"account_id":12,"provider":"outlook","folders":[],"warnings":[]})"));
    AccountSetup setup;
    setup.setEngineSource([&] { return QtFuture::makeReadyFuture(Result<EngineClient>(EngineClient(m_first))); });
    setup.setAuthenticate([](const OAuthBegun &) {
        return QtFuture::makeReadyFuture(
            AccountSetup::BrowserOutcome(std::optional<QUrl>(QUrl(QStringLiteral("http://127.0.0.1:5/cb?code=c")))));
    });
    setup.setEmail(QStringLiteral("ana@outlook.com"));
    setup.chooseKind(QStringLiteral("microsoft"));
    // The jobs are released only when the test ends, so a sign-in that needed a thread of the
    // shared pool could not finish here and would run into the time limit.
    setup.signInWithMicrosoft();
    // The engine calls run on the bridge's own pool and end while Qt's
    // shared pool is still taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.working(); }, 20000)) << "the sign-in waited for Qt's pool";
    EXPECT_TRUE(setup.hasAdded());
    EXPECT_EQ(m_first->requests().size(), 2u);
}

TEST_F(MicrosoftSignIn, AClosedBrowserEndsWithoutAProblemAndAFailedBeginShowsOne)
{
    // The first sign-in uses up this reply alone, since a closed browser leads to no second
    // request. The failure queued next is therefore still there to answer the begin of the second
    // sign-in.
    m_first->answer(ok(R"({"request_id":"r1","url":"https://login.example/a","redirect_uri":"http://127.0.0.1:5/cb","callback_scheme":"http"})"));
    m_first->answer(EngineResponse::failure(TolmError(5, "consent needed", std::string("oauth_consent"))));
    AccountSetup setup;
    setup.setEngineSource([&] { return QtFuture::makeReadyFuture(Result<EngineClient>(EngineClient(m_first))); });
    setup.setAuthenticate([](const OAuthBegun &) {
        // An empty optional means that the browser came back without a callback address. It is an
        // outcome of its own and not an error, so problem() stays at -1.
        return QtFuture::makeReadyFuture(AccountSetup::BrowserOutcome(std::optional<QUrl>()));
    });
    setup.setEmail(QStringLiteral("ana@contoso.example"));
    setup.chooseKind(QStringLiteral("microsoft"));

    setup.signInWithMicrosoft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.working(); }, 5000));
    EXPECT_EQ(setup.problem(), -1);
    EXPECT_FALSE(setup.hasAdded());

    // The same object is used again: a sign-in that was broken off must leave it ready for
    // another. This time the begin itself fails, and the error's "oauth_consent" is what turns
    // into adminConsentRequired.
    setup.signInWithMicrosoft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.working(); }, 5000));
    EXPECT_EQ(setup.problem(), int(SetupProblem::adminConsentRequired));
    EXPECT_FALSE(setup.hasAdded());
}

TEST(AccountForm, TheProviderMenuPreparesTheFields)
{
    AccountSetup setup;
    // The blanks around the address must not reach the values derived from it: the user name is
    // the trimmed address, and the host choices put "imap." and "mail." before its domain.
    setup.setEmail(QStringLiteral("  ana@mail.example  "));
    setup.setPassword(QStringLiteral("secret"));
    setup.chooseKind(QStringLiteral("imap"));
    // Choosing a provider clears the password typed before, which is also why canTest() is still
    // false although host, port and user name are filled in.
    EXPECT_EQ(setup.password(), QString());
    EXPECT_EQ(setup.host(), QStringLiteral("imap.mail.example"));
    EXPECT_EQ(setup.hostChoices(), (QStringList{"imap.mail.example", "mail.mail.example"}));
    EXPECT_EQ(setup.port(), QStringLiteral("993"));
    EXPECT_EQ(setup.username(), QStringLiteral("ana@mail.example"));
    EXPECT_FALSE(setup.canTest());
    setup.setPassword(QStringLiteral(" pw "));
    EXPECT_TRUE(setup.canTest());
    setup.setPort(QStringLiteral("0"));
    EXPECT_TRUE(setup.portHint());
    EXPECT_FALSE(setup.canTest());
    setup.setPort(QStringLiteral(" 993 "));
    // The field takes a bare server name; one with a scheme in front gets a hint.
    setup.setHost(QStringLiteral("imaps://x"));
    EXPECT_FALSE(setup.hostHint().isEmpty());
    // Editing the address forgets the provider.
    setup.setEmail(QStringLiteral("ana@mail.exampl"));
    EXPECT_EQ(setup.kind(), QString());
    setup.chooseKind(QStringLiteral("gmail"));
    // Sixteen letters in four groups have the shape of a Gmail app password, blanks included. The
    // next value ends in a digit, which is enough to bring up the hint but does not block the
    // test.
    setup.setPassword(QStringLiteral("abcd efgh ijkl mnop"));
    EXPECT_FALSE(setup.appPasswordShapeHint());
    setup.setPassword(QStringLiteral("abcd efgh ijkl mno1"));
    EXPECT_TRUE(setup.appPasswordShapeHint());
    EXPECT_TRUE(setup.canTest()) << "the shape only warns";
}

// An empty server gives no hint while the form is being filled in; once it
// alone keeps Test Connection greyed out, the hint says what is missing.
TEST(AccountForm, AnEmptyServerIsNamedOnceItAloneBlocksTheTest)
{
    const QString missing = QStringLiteral("Enter the server name.");
    // The hint appears when a server is all that is missing. With port 0 as well, filling in the
    // server would not be enough, so nothing is said. Blanks typed into the field are the
    // exception: they bring up the hint even while the password is still empty.
    const struct {
        const char *name;
        QString host, port, password;
        QString hint;
    } cases[] = {
        {"nothing but the address yet", {}, QStringLiteral("993"), {}, {}},
        {"only the server is missing", {}, QStringLiteral("993"), QStringLiteral("pw"), missing},
        {"the port is wrong too", {}, QStringLiteral("0"), QStringLiteral("pw"), {}},
        {"blanks only", QStringLiteral("  "), QStringLiteral("993"), {}, missing},
        {"a server", QStringLiteral("imap.mail.example"), QStringLiteral("993"), QStringLiteral("pw"), {}},
    };
    for (const auto &c : cases) {
        AccountSetup setup;
        setup.setEmail(QStringLiteral("ana@mail.example"));
        setup.chooseKind(QStringLiteral("imap"));
        // The fields are set after chooseKind(), which fills in a host of its own and clears the
        // password; set before it, the row's values would be lost.
        setup.setHost(c.host);
        setup.setPort(c.port);
        setup.setPassword(c.password);
        EXPECT_EQ(setup.hostHint(), c.hint) << c.name;
        // The expectation is worked out from the row: a test is possible with no hint, a host that
        // is more than blanks, and a password. The row with port 0 also has no host, so it comes
        // out as false without the port being mentioned.
        EXPECT_EQ(setup.canTest(), c.hint.isEmpty() && !c.host.trimmed().isEmpty() && !c.password.isEmpty()) << c.name;
    }
}

// Before a provider is known the address alone keeps Continue greyed out:
// an empty one says what is missing, as the server field does; one being
// typed says nothing until Continue looks it up.
TEST(AccountForm, AnEmptyAddressIsNamedWhileItAloneBlocksContinue)
{
    // Takes the example address from AccountSetup, so the check is of the sentence around it and
    // does not depend on which address is shown.
    const QString missing = QStringLiteral("Enter the full address, like %1.").arg(AccountSetup::sampleAddress());
    const struct {
        const char *name;
        QString email;
        QString hint;
        bool canLookUp;
    } cases[] = {
        {"nothing typed yet", {}, missing, false},
        {"blanks only", QStringLiteral(" \t "), missing, false},
        {"an address being typed", QStringLiteral("ana"), {}, true},
        {"a whole address", QStringLiteral("ana@mail.example"), {}, true},
    };
    for (const auto &c : cases) {
        AccountSetup setup;
        // Starts from a different value, so that the row with an empty address is a real change
        // and not a repeat of the initial state.
        setup.setEmail(QStringLiteral("x"));
        setup.setEmail(c.email);
        EXPECT_EQ(setup.kind(), QString()) << c.name;
        EXPECT_EQ(setup.emailHint(), c.hint) << c.name;
        // "ana" has no domain, yet the lookup is allowed: only an address that is empty or blank
        // blocks it here.
        EXPECT_EQ(setup.canLookUp(), c.canLookUp) << c.name;
    }
    // Once a provider is chosen the address no longer blocks on its own.
    AccountSetup setup;
    setup.setEmail(QStringLiteral("ana@mail.example"));
    setup.chooseKind(QStringLiteral("imap"));
    EXPECT_EQ(setup.emailHint(), QString());
}

// The domain's SRV record names a server outside the domain: it is not
// filled in, but offered, and used only once the user takes it.
TEST(AccountForm, AServerOutsideTheDomainIsOfferedNotUsed)
{
    // Answers without a network. There are no MX records to recognise a provider by, and the
    // single SRV record has the unusual port 1993, so that taking the offer visibly changes the
    // port too.
    class Answers final : public DNSLookup {
    public:
        QFuture<QStringList> mx(const QString &) override { return QtFuture::makeReadyFuture(QStringList()); }
        QFuture<QList<SrvTarget>> imapsSRV(const QString &) override
        {
            return QtFuture::makeReadyFuture(QList<SrvTarget>{{QStringLiteral("imap.hoster.example"), 1993}});
        }
    };
    AccountSetup setup;
    setup.setDns(std::make_shared<Answers>());
    setup.setEmail(QStringLiteral("ana@club.example"));
    setup.detect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.detecting(); }, 5000));
    // With no provider recognised the setup falls back to plain IMAP and a host made from the
    // address's own domain. The foreign name must not slip in through the host choices either.
    EXPECT_EQ(setup.kind(), QStringLiteral("imap"));
    EXPECT_EQ(setup.host(), QStringLiteral("imap.club.example"));
    EXPECT_FALSE(setup.hostChoices().contains(QStringLiteral("imap.hoster.example")));
    const QVariantList offers = setup.offeredServers();
    // Checked with ASSERT because the lines below read the first entry.
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].toMap().value(QStringLiteral("host")).toString(), QStringLiteral("imap.hoster.example"));
    EXPECT_EQ(offers[0].toMap().value(QStringLiteral("port")).toInt(), 1993);
    EXPECT_EQ(offers[0].toMap().value(QStringLiteral("domain")).toString(), QStringLiteral("club.example"));

    setup.useOfferedServer(1);  // no such offer: nothing changes
    EXPECT_EQ(setup.host(), QStringLiteral("imap.club.example"));
    setup.useOfferedServer(0);
    // Host and port are taken over together; the new host with the old 993 would point at the
    // wrong service.
    EXPECT_EQ(setup.host(), QStringLiteral("imap.hoster.example"));
    EXPECT_EQ(setup.port(), QStringLiteral("1993"));
    // Another address: the offer goes with the provider.
    setup.setEmail(QStringLiteral("ana@other.example"));
    EXPECT_TRUE(setup.offeredServers().isEmpty());
}

// A resolver that records what it is asked and answers nothing.
class CountingDNS final : public DNSLookup {
public:
    QFuture<QStringList> mx(const QString &domain) override
    {
        asked << domain;
        return QtFuture::makeReadyFuture(QStringList());
    }
    QFuture<QList<SrvTarget>> imapsSRV(const QString &domain) override
    {
        asked << domain;
        return QtFuture::makeReadyFuture(QList<SrvTarget>());
    }
    QStringList asked;
};

TEST(AccountForm, AnOverlongFieldSaysSoAndGoesNowhere)
{
    // The test keeps its own pointer to the resolver, so it can see which domains were asked for
    // after handing it to the setup.
    auto dns = std::make_shared<CountingDNS>();
    AccountSetup setup;
    setup.setDns(dns);
    // A pasted page of text as the address: named for its length, not sent
    // to provider detection, and not copied into the user name.
    setup.setEmail(QString(9983, u'a') + QStringLiteral("@example.com"));
    setup.detect();
    EXPECT_EQ(setup.emailHint(), QStringLiteral("This address is too long. An address has at most 254 characters, "
                                                "and at most 64 before the @."));
    EXPECT_FALSE(setup.detecting());
    // The streamed part is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(dns->asked.isEmpty()) << dns->asked.first().size();
    EXPECT_EQ(setup.kind(), QString());
    EXPECT_EQ(setup.username(), QString());
    EXPECT_FALSE(setup.canTest());

    // The server and the user name, typed after the provider is chosen.
    setup.setEmail(QStringLiteral("ana@mail.example"));
    setup.chooseKind(QStringLiteral("imap"));
    setup.setPassword(QStringLiteral("secret"));
    // Establishes that the form is otherwise complete, so each later false comes from the overlong
    // field alone.
    ASSERT_TRUE(setup.canTest());
    // Only the middle part is too long: 64 characters where 63 are allowed. The whole name has 5 +
    // 64 + 8 = 77 and is far below 253, so this exercises the limit between two dots.
    setup.setHost(QStringLiteral("imap.") + QString(64, u'x') + QStringLiteral(".example"));
    EXPECT_EQ(setup.hostHint(), QStringLiteral("This server name is too long. A server name has at most 253 "
                                               "characters, and at most 63 between two dots."));
    EXPECT_FALSE(setup.canTest());
    // Back to a valid server, so that the user name is the one thing blocking the test next. 256
    // is the first length refused and 255 the last one accepted.
    setup.setHost(QStringLiteral("imap.mail.example"));
    setup.setUsername(QString(256, u'u'));
    EXPECT_EQ(setup.usernameHint(),
              QStringLiteral("This user name is too long. A user name has at most 255 characters."));
    EXPECT_FALSE(setup.canTest());
    setup.setUsername(QString(255, u'u'));
    EXPECT_EQ(setup.usernameHint(), QString());
    EXPECT_TRUE(setup.canTest());
}

TEST(ConnectionTest, TheRequestCarriesWhatWasTypedTheWayTheServerNeedsIt)
{
    AccountSetup setup;
    setup.setEmail(QStringLiteral(" ana@mail.example\t"));
    setup.chooseKind(QStringLiteral("imap"));
    // chooseKind() has filled in the address as user name, so it is emptied on purpose to reach
    // the case in which the request has to supply it.
    setup.setUsername(QString());
    setup.setPassword(QStringLiteral(" pass word "));
    setup.setHost(QStringLiteral("  imap.mail.example "));
    setup.setPort(QStringLiteral(" 143 "));
    AccountRequest imap = setup.connectionRequest();
    EXPECT_EQ(imap.provider, AccountRequest::Provider::imap);
    EXPECT_EQ(imap.username, "ana@mail.example") << "an empty user name stands for the address";
    EXPECT_EQ(imap.label, std::optional<std::string>("ana@mail.example"));
    EXPECT_EQ(imap.password->reveal(), " pass word ") << "never trimmed";
    EXPECT_EQ(imap.host, std::optional<std::string>("imap.mail.example"));
    EXPECT_EQ(imap.port, std::optional<std::uint16_t>(143));
    // The form leaves the kind of encryption open, even for port 143, and the request passes that
    // on as unset rather than guessing.
    EXPECT_FALSE(imap.security.has_value());
    EXPECT_TRUE(imap.sinkIds.empty());
    setup.setUsername(QStringLiteral(" ana "));
    EXPECT_EQ(setup.connectionRequest().username, "ana");

    // Switching the provider clears the password, so it is typed again. The user name "ana"
    // entered for IMAP does not carry over either: the Gmail request uses the full address and
    // sends neither host nor label.
    setup.chooseKind(QStringLiteral("gmail"));
    setup.setPassword(QStringLiteral("abcd efgh ijkl mnop"));
    AccountRequest gmail = setup.connectionRequest();
    EXPECT_EQ(gmail.provider, AccountRequest::Provider::gmail);
    EXPECT_EQ(gmail.username, "ana@mail.example");
    // The blanks between the four groups are dropped, since this has the shape of an app password.
    // Text of any other shape, like the one below, may contain blanks that belong to the password
    // and keeps them.
    EXPECT_EQ(gmail.password->reveal(), "abcdefghijklmnop");
    EXPECT_FALSE(gmail.host.has_value());
    EXPECT_FALSE(gmail.label.has_value());
    setup.setPassword(QStringLiteral("my normal password 1"));
    EXPECT_EQ(setup.connectionRequest().password->reveal(), "my normal password 1") << "another shape goes as typed";
}

TEST(SetupSessionUndo, NothingToUndoMakesNoCallAndRunsOnce)
{
    SetupSession session;
    QSignalSpy cancelling(&session, &SetupSession::cancellingChanged);
    // No account and no noted destination: cancel() returns before it looks at the model, which is
    // why null will do. The future is already finished, so no event loop is needed.
    QFuture<void> first = session.cancel(0, nullptr);
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(session.cancelled());
    EXPECT_FALSE(session.cancelling());
    EXPECT_EQ(cancelling.count(), 0) << "cancelling never became true";
    // Noting still works after the cancel and still drops duplicates, which gives the second
    // cancel something it could remove.
    session.noteAdded(4);
    session.noteAdded(4);
    EXPECT_EQ(session.destinationList(), QList<qint64>{4});
    // Cancelled once: a second undo does nothing, even with something noted.
    EXPECT_TRUE(session.cancel(7, nullptr).isFinished());
    EXPECT_EQ(cancelling.count(), 0);
}

} // namespace
} // namespace tolm::test
