// The status words as tables, in English and Spanish: job phases, problem
// titles, advice and buttons, next backup, destination lines, the overall
// line, the pills, the upload words and the overview header.
#include "count_text.h"
#include "date_words.h"
#include "low_disk_space_reader.h"
#include "overview_texts.h"
#include "pill_style.h"
#include "search_texts.h"
#include "statistics_rules.h"
#include "status_texts.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"
#include "services/translations.h"
#include "upload_texts.h"

#include "index/account_issues.h"
#include "index/next_backup.h"
#include "index/status_pill.h"
#include "index/upload_progress.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace tolm {
namespace {

// The tables are written for American English, whatever the machine's locale.
const bool englishByDefault = [] {
    // QLocale objects made without arguments take this default, and the counts, sizes and times in
    // the tables follow it. It runs while the program's globals are initialised, so it is in place
    // before a test body starts; without it a machine set to German would write 1.234 where the
    // tables say 1,234.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    return true;
}();

using namespace std::chrono_literals;

// Switches the language for one test and back to English after it.
class Language {
public:
    // Changes state that the whole process shares, so one object at a time should be alive, held
    // in a named local variable. A temporary would be destroyed at the end of its own statement,
    // and the lines after it would run in English again.
    explicit Language(const QString &language)
    {
        // The region matters as well as the language: es_ES gives the decimal comma and the
        // 24-hour clock that the Spanish rows expect. A language other than "es" gets en_US and
        // loads nothing, because English is what the previous test or object left behind.
        QLocale::setDefault(QLocale(language == QLatin1String("es") ? QStringLiteral("es_ES") : QStringLiteral("en_US")));
        if (language == QLatin1String("es")) {
            // An expectation, not an assertion: if no Spanish translations load, the test goes on
            // and its Spanish comparisons fail as well, but this failure comes first and shows the
            // cause.
            EXPECT_GT(installTranslations(language), 0);
        }
    }
    ~Language()
    {
        // Runs at the end of the enclosing scope, also when a failed ASSERT leaves the test early,
        // so a failure in Spanish does not spill into the tests that follow. Both the translations
        // and the default locale have to go back, since words come from one and number forms from
        // the other.
        installTranslations(QStringLiteral("en"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
};

// The count is in seconds since the Unix epoch.
Instant at(std::int64_t seconds) { return Instant(std::chrono::seconds(seconds)); }
// A fixed reading of the clock. Tests that pass it as the current time and build their dates as
// now minus or plus some hours get the same relative words on whatever day they run.
const Instant now = at(1'800'000'000);

TEST(StatusTexts, PhasesCompareExactlyAndFallBackToConnecting)
{
    // The last three rows hold the fallback: a key in the wrong case, an empty key and an unknown
    // word all read as "Connecting" instead of showing the raw key or nothing.
    const std::vector<std::pair<std::string, QString>> table{
        {"fetch", "Downloading messages"},
        {"changes", "Checking for changes"},
        {"waiting", "Waiting for the server (it asked Tolm to slow down)"},
        {"reconnecting", "Connection lost. Trying again…"},
        {"restore", "Restoring messages"},
        {"delete", "Deleting files on the destinations"},
        {"import", "Importing messages"},
        {"Fetch", "Connecting"},
        {"", "Connecting"},
        {"upload", "Connecting"},
    };
    for (const auto &[key, text] : table)
        EXPECT_EQ(StatusTexts::phase(key), text) << key;
    // Spanish holds from here to the end of the test, so the English table has to be checked
    // before this line.
    Language es("es");
    EXPECT_EQ(StatusTexts::phase("fetch"), QStringLiteral("Descargando mensajes"));
    EXPECT_EQ(StatusTexts::phase("?"), QStringLiteral("Conectando"));
    // The Spanish words for the lost connection are not spelled out here. Two inequalities stand
    // in for them: the text must differ from the one for a slow server, and it must differ from
    // the English source, which is what Qt shows when a translation is missing.
    EXPECT_NE(StatusTexts::phase("reconnecting"), StatusTexts::phase("waiting"));
    EXPECT_NE(StatusTexts::phase("reconnecting"), QStringLiteral("Connection lost. Trying again…"))
        << "no Spanish for the lost connection";
}

TEST(StatusTexts, IssueTitlesWithCountsAndGrouping)
{
    using T = AccountIssue::Type;
    // The texts are kept as UTF-8 literals and turned into QString when compared, because they
    // hold curly apostrophes, accents and invisible direction marks.
    struct Row {
        AccountIssue issue;
        const char *en;
        const char *es;
    };
    // Message counts are grouped from four digits up in both languages, 1,234 and 1.234, unlike
    // the count of days. Sizes use decimal units with one digit after the point: 1,073,742,124
    // bytes are 1.07 GB, shown as 1.1 GB. One oversized message is described by its size and
    // folder; with 1,200 of them both are left out. The marks U+2068 and U+2069 isolate the folder
    // name, so that a name written right to left cannot reorder the sentence around it.
    const std::vector<Row> table{
        {AccountIssue::dailyLimitReached(true), "Gmail’s daily download limit was reached",
         "Se alcanzó el límite diario de descarga de Gmail"},
        {AccountIssue::dailyLimitReached(false), "The server’s download limit was reached",
         "Se alcanzó el límite de descarga del servidor"},
        {AccountIssue::foldersSkipped(1), "1 folder couldn’t be backed up", "No se pudo copiar 1 carpeta"},
        {AccountIssue::foldersSkipped(3), "3 folders couldn’t be backed up", "No se pudieron copiar 3 carpetas"},
        {AccountIssue::messagesRetrying(1234), "1,234 messages will be retried", "1.234 mensajes se volverán a intentar"},
        {AccountIssue::messagesRetrying(1), "1 message will be retried", "1 mensaje se volverá a intentar"},
        {AccountIssue::messagesQuarantined(12345), "12,345 messages couldn’t be saved",
         "No se pudieron guardar 12.345 mensajes"},
        {AccountIssue::messagesTooLarge(1, 1073742124, "Archive"), "A message of 1.1 GB in \u2068Archive\u2069 is too large to back up",
         "Un mensaje de 1,1 GB en \u2068Archive\u2069 es demasiado grande para copiarlo"},
        {AccountIssue::messagesTooLarge(1200, 2147483000, "Archive"), "1,200 messages are too large to back up",
         "1.200 mensajes son demasiado grandes para copiarlos"},
        // Days keep the locale's own form: Spanish leaves four digits ungrouped.
        {AccountIssue::noRecentBackup(1234, std::nullopt), "No successful backup in 1,234 days",
         "Ninguna copia correcta en 1234 días"},
        {AccountIssue::noRecentBackup(1, StaleReason::backgroundOff), "No successful backup in 1 day",
         "Ninguna copia correcta en 1 día"},
        {AccountIssue::of(T::wrongPassword), "The server no longer accepts the password",
         "El servidor ya no acepta la contraseña"},
        {AccountIssue::of(T::gmailAppPasswordNeeded), "Gmail rejected the app password",
         "Gmail rechazó la contraseña de aplicación"},
        {AccountIssue::of(T::signInAgain), "The Microsoft sign-in has expired",
         "El inicio de sesión de Microsoft ha caducado"},
        {AccountIssue::of(T::adminConsentRequired), "Your organization must approve Tolm",
         "Tu organización debe aprobar Tolm"},
        {AccountIssue::of(T::appRegistrationRejected), "Microsoft rejected Tolm’s sign-in request",
         "Microsoft ha rechazado la solicitud de inicio de sesión de Tolm"},
        {AccountIssue::of(T::imapDisabled), "IMAP is turned off for this mailbox", "IMAP está desactivado en este buzón"},
        {AccountIssue::of(T::offline), "Can’t reach the mail server", "No se puede acceder al servidor de correo"},
        {AccountIssue::of(T::secureConnectionFailed), "Can’t set up a secure connection",
         "No se puede establecer una conexión segura"},
        {AccountIssue::of(T::serverBusy), "The server asked Tolm to slow down",
         "El servidor pidió a Tolm que fuera más despacio"},
        {AccountIssue::of(T::connectionLost), "The connection kept dropping",
         "La conexión se cortaba una y otra vez"},
        {AccountIssue::of(T::cannotConnect), "Tolm couldn’t connect to the account",
         "Tolm no pudo conectarse a la cuenta"},
        {AccountIssue::of(T::gmailAllMailHidden), "Gmail’s All Mail isn’t available over IMAP",
         "«Todos» de Gmail no está disponible por IMAP"},
        {AccountIssue::of(T::massDeletionHeld), "Many messages disappeared from the server at once",
         "Muchos mensajes desaparecieron del servidor a la vez"},
        {AccountIssue::of(T::diskFull), "The disk with Tolm’s data is full", "El disco con los datos de Tolm está lleno"},
        {AccountIssue::of(T::clockWrong), "This computer’s clock may be wrong",
         "Puede que el reloj de este ordenador esté mal"},
    };
    for (const Row &row : table)
        EXPECT_EQ(StatusTexts::issueTitle(row.issue), QString::fromUtf8(row.en)) << row.en;
    // The same issue objects are worded again after the switch. An issue holds numbers and a type,
    // and its title is put together at the call, so it follows the language in force at that
    // moment.
    Language es("es");
    for (const Row &row : table)
        EXPECT_EQ(StatusTexts::issueTitle(row.issue), QString::fromUtf8(row.es)) << row.en;
}

TEST(StatusTexts, AdviceByIssueAndStaleReason)
{
    using T = AccountIssue::Type;
    // Leaves out the argument that says whether backups are scheduled. The default has to word
    // advice as for scheduled backups, since the offline text at the end of this test promises
    // that Tolm tries again.
    const auto advice = [](const AccountIssue &issue) { return StatusTexts::issueAdvice(issue); };
    // One advice whether or not the limit is Gmail's; one for busy and dropped.
    EXPECT_EQ(advice(AccountIssue::dailyLimitReached(true)), advice(AccountIssue::dailyLimitReached(false)));
    EXPECT_EQ(advice(AccountIssue::of(T::serverBusy)), advice(AccountIssue::of(T::connectionLost)));
    // The row without a reason covers the case where nothing known holds the backup back, so its
    // advice is to try one and see. The other rows each name the obstacle or the step that removes
    // it.
    const std::vector<std::pair<std::optional<StaleReason>, QString>> reasons{
        {std::nullopt, "Tolm backs it up on schedule, but no backup has ended well. Back it up now to see what happens."},
        {StaleReason::backgroundOff, "Background backups are off: Tolm only backs up when you choose Back Up Now."},
        {StaleReason::waitingForPower, "Scheduled backups wait until this computer is connected to power."},
        {StaleReason::meteredNetwork, "Scheduled backups wait for a network that isn’t metered."},
        {StaleReason::needsPassword, "Give Tolm the password again so it can back it up."},
        {StaleReason::needsSignIn, "Sign in again so Tolm can back it up."},
    };
    for (const auto &[reason, text] : reasons) {
        // The five days are only a filler: the number shows in the title and not in the advice,
        // while the reason shows in the advice and not in the title.
        EXPECT_EQ(advice(AccountIssue::noRecentBackup(5, reason)), text);
        // The title is the same for every reason.
        EXPECT_EQ(StatusTexts::issueTitle(AccountIssue::noRecentBackup(5, reason)),
                  QStringLiteral("No successful backup in 5 days"));
    }
    // Every issue has advice, in both languages.
    for (int type = 0; type <= static_cast<int>(T::noRecentBackup); ++type) {
        // The loop walks the enum by number, so it relies on values without gaps from zero and on
        // noRecentBackup being the last one. A type placed after it would go unchecked. Issues
        // built from the type alone carry no count, server or reason, and the advice must still
        // not be empty.
        AccountIssue issue = AccountIssue::of(static_cast<T>(type));
        EXPECT_FALSE(advice(issue).isEmpty()) << type;
    }
    Language es("es");
    EXPECT_EQ(advice(AccountIssue::of(T::offline)),
              QStringLiteral("Comprueba la conexión a internet de este ordenador. Tolm lo volverá a intentar en unos minutos."));
}

// A server that does not answer while this computer is online is named, and
// the connection is not blamed, with and without scheduled backups, in
// either language.
TEST(StatusTexts, AServerThatDoesNotAnswerIsNamedNotTheConnection)
{
    // The type stays offline; the server name alone switches the advice from this computer's
    // connection to the named server.
    AccountIssue down = AccountIssue::of(AccountIssue::Type::offline);
    down.server = "imap.down.example";
    // The expected texts start with the name wrapped by the same helper, because the name opens
    // the sentence and the sentence takes its direction from what comes first. A comparison with
    // the bare name would fail on the invisible marks.
    const QString server = bidi::isolated(QStringLiteral("imap.down.example"));
    // Two languages times two settings. With scheduled backups the text promises another try and
    // mentions the server name as a second step; without them checking the name comes first and
    // the user has to start the backup.
    const struct {
        const char *language;
        bool scheduled;
        QString advice;
    } cases[] = {
        {"en", true,
         server + QStringLiteral(" doesn’t answer. Tolm tries again in a few minutes; if it keeps happening, check the "
                                 "server name in the account settings.")},
        {"en", false,
         server + QStringLiteral(" doesn’t answer. Check the server name in the account settings, then choose Back Up Now.")},
        {"es", true,
         server + QStringLiteral(" no responde. Tolm lo volverá a intentar en unos minutos; si sigue pasando, comprueba el "
                                 "nombre del servidor en la configuración de la cuenta.")},
        {"es", false,
         server + QStringLiteral(" no responde. Comprueba el nombre del servidor en la configuración de la cuenta y luego "
                                 "elige Hacer copia ahora.")},
    };
    for (const auto &c : cases) {
        // Made anew for each row and destroyed at the end of it, so a row does not depend on the
        // language of the row before.
        Language language(c.language);
        EXPECT_EQ(StatusTexts::issueAdvice(down, c.scheduled), c.advice) << c.language << c.scheduled;
        // The same issue without a server name must read differently in each of the four cases.
        // This catches a version that names the server in one language or setting and falls back
        // to the general text in another.
        EXPECT_NE(StatusTexts::issueAdvice(AccountIssue::of(AccountIssue::Type::offline), c.scheduled), c.advice);
    }
}

TEST(StatusTexts, ButtonsOnlyForThreeIssuesAndForTheRightGoogleAccount)
{
    using T = AccountIssue::Type;
    // The plus sign is there on purpose. In a query string a bare plus is commonly read as a
    // space, so it has to be written as %2B or the link would pick a different account.
    const QString address = QStringLiteral("ann+work@example.com");
    for (int type = 0; type <= static_cast<int>(T::noRecentBackup); ++type) {
        const auto t = static_cast<T>(type);
        // The data folder is passed for each type, though it matters only to the full disk:
        // without it that type would have no button and the expected value below would be wrong.
        const auto button = StatusTexts::issueButton(AccountIssue::of(t), address, QStringLiteral("/home/ann/data"));
        // Written as a list of the types that have a button, so a button added to another type
        // fails here until the list is changed.
        const bool expected = t == T::diskFull || t == T::gmailAllMailHidden || t == T::gmailAppPasswordNeeded;
        EXPECT_EQ(button.has_value(), expected) << type;
    }
    const auto gmail = StatusTexts::issueButton(AccountIssue::of(T::gmailAllMailHidden), address, {});
    // Stops the test when there is no button, since the next lines read through the optional.
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->label, QStringLiteral("Open Gmail Settings"));
    // The account goes in the query, before the # sign. Placed after it, it would belong to the
    // fragment, which a browser does not send to the server. The @ may stay as it is.
    EXPECT_EQ(gmail->url, QStringLiteral("https://mail.google.com/mail/?authuser=ann%2Bwork@example.com#settings/labels"));
    const auto password = StatusTexts::issueButton(AccountIssue::of(T::gmailAppPasswordNeeded), address, {});
    ASSERT_TRUE(password);
    EXPECT_EQ(password->url, QStringLiteral("https://myaccount.google.com/apppasswords?authuser=ann%2Bwork@example.com"));
    // Without an address nothing picks an account.
    EXPECT_EQ(StatusTexts::issueButton(AccountIssue::of(T::gmailAllMailHidden), {}, {})->url,
              QStringLiteral("https://mail.google.com/mail/#settings/labels"));
    const auto space = StatusTexts::issueButton(AccountIssue::of(T::diskFull), address, QStringLiteral("/home/ann/data"));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->url, QStringLiteral("file:///home/ann/data"));
    EXPECT_FALSE(StatusTexts::issueButton(AccountIssue::of(T::diskFull), address, {}));
}

TEST(StatusTexts, NextBackup)
{
    const Calendar calendar = Calendar::system();
    // The real clock is used here instead of the fixed instant, cut to whole seconds because that
    // is the precision of Instant. The expected texts are built from the same reading, so they
    // hold on any day.
    const Instant current = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const LocalDay today = calendar.dayOf(current);
    // One minute past midnight is in the past for nearly the whole day, which makes this the
    // overdue case. Should the test run within that first minute the time is still to come, but
    // the day is the same and so is the text.
    const Instant earlierToday = calendar.at(today, 0, 1);
    // Noon keeps well clear of both midnights, so a shift of the clock by an hour does not move it
    // to another day.
    const Instant tomorrow = calendar.at(Calendar::addDays(today, 1), 12, 0);
    // An overdue time earlier today still reads as today.
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::at(earlierToday), current, calendar),
              QStringLiteral("Today at ") + DateWords::time(earlierToday));
    // The expected texts call DateWords for the time part. This test fixes the words around the
    // time and the choice of form; how a time itself is written is checked in the tests of
    // DateWords.
    const QString later = StatusTexts::nextBackup(NextBackup::at(tomorrow), current, calendar);
    EXPECT_EQ(later, DateWords::dateTime(tomorrow));
    // The first letter is left out of the search so that it finds the word with a capital and
    // without one.
    EXPECT_FALSE(later.contains(QStringLiteral("omorrow")));
    // These cases carry no time, so the current instant and the calendar have no effect on them.
    // Two similar cases stay apart: manualOnly tells the user what to do, while manual is one
    // word.
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::disabled), current, calendar), "Paused");
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::manualOnly), current, calendar),
              "Only when you choose Back Up Now");
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::manual), current, calendar), "Manual");
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::now), current, calendar), "In a moment");
    // The form with "Next" is one phrase, so "today" has no capital here, unlike in the text that
    // stands alone above.
    EXPECT_EQ(StatusTexts::nextText(earlierToday, current, calendar), QStringLiteral("Next today at ") + DateWords::time(earlierToday));
    EXPECT_EQ(StatusTexts::nextText(tomorrow, current, calendar), QStringLiteral("Next ") + DateWords::dateTime(tomorrow));
    Language es("es");
    // DateWords::time is called again after the switch rather than reusing an earlier string,
    // because the Spanish clock has 24 hours and the English one would not match.
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::at(earlierToday), current, calendar),
              QStringLiteral("Hoy a las ") + DateWords::time(earlierToday));
    EXPECT_EQ(StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::now), current, calendar), "En un momento");
}

TEST(StatusTexts, DestinationLinesAndAdvice)
{
    // After the case come the time since which the destination is unavailable and the time of the
    // last upload, each empty when it does not apply.
    const DestinationState ok{DestinationState::Case::ok, std::nullopt, now - 2h};
    const DestinationState down{DestinationState::Case::unavailable, now - 26h, now - 30h};
    const DestinationState paused{DestinationState::Case::disabled, std::nullopt, std::nullopt};
    const DestinationState never{DestinationState::Case::neverUploaded, std::nullopt, std::nullopt};
    EXPECT_EQ(StatusTexts::destinationLabel(ok, now), QStringLiteral("Last upload 2 hours ago"));
    // This state has both times, 26 and 30 hours back. The label must use the first: the start of
    // the outage, not the last upload.
    EXPECT_EQ(StatusTexts::destinationLabel(down, now), QStringLiteral("Unavailable since ") + DateWords::dateTime(now - 26h));
    EXPECT_EQ(StatusTexts::destinationLabel(paused, now), QStringLiteral("Paused"));
    EXPECT_EQ(StatusTexts::destinationLabel(never, now), QStringLiteral("Nothing uploaded yet"));
    const QString local = QStringLiteral(
        "Connect the disk or mount the network share. The copies wait on this computer and go up when it is back.");
    const QString bucket = QStringLiteral(
        "Check the internet connection. If it works, the keys may have changed: remove the destination and add it again.");
    EXPECT_EQ(StatusTexts::destinationAdvice(down, "local"), local);
    // Only "local" gets the advice about disks and shares. Other kinds, the empty one included,
    // are taken as reached over the internet.
    EXPECT_EQ(StatusTexts::destinationAdvice(down, "s3"), bucket);
    EXPECT_EQ(StatusTexts::destinationAdvice(down, ""), bucket);
    // A destination that works, is paused or has not been used yet needs no advice whatever its
    // kind, and the answer is then no value rather than an empty text.
    for (const auto &state : {ok, paused, never})
        for (const char *kind : {"local", "s3", ""})
            EXPECT_FALSE(StatusTexts::destinationAdvice(state, kind)) << kind;
    Language es("es");
    EXPECT_EQ(StatusTexts::destinationLabel(ok, now), QStringLiteral("Última subida hace 2 horas"));
}

TEST(StatusTexts, OverallLine)
{
    using C = OverallStatus::Case;
    // The status holds its case, a number of accounts and the time of the last backup.
    struct Row {
        OverallStatus status;
        const char *en;
        const char *es;
    };
    // The number is read for running and needsAttention, where both noun and verb change with it:
    // "1 account needs", "2 accounts need". The time is optional for ok: without it the line ends
    // after "Up to date", and with 24 hours back it adds "last backup yesterday".
    const std::vector<Row> table{
        {{C::running, 1, std::nullopt}, "Backing up 1 account…", "Haciendo copia de 1 cuenta…"},
        {{C::running, 3, std::nullopt}, "Backing up 3 accounts…", "Haciendo copia de 3 cuentas…"},
        {{C::needsAttention, 1, std::nullopt}, "1 account needs attention", "1 cuenta necesita atención"},
        {{C::needsAttention, 2, std::nullopt}, "2 accounts need attention", "2 cuentas necesitan atención"},
        {{C::ok, 0, std::nullopt}, "Up to date", "Al día"},
        {{C::ok, 0, now - 24h}, "Up to date · last backup yesterday", "Al día · última copia ayer"},
        {{C::noAccounts, 0, std::nullopt}, "No accounts yet", "Aún no hay cuentas"},
        {{C::neverBackedUp, 0, std::nullopt}, "Not backed up yet", "Aún sin copia"},
        {{C::offlineOnly, 0, std::nullopt}, "No account is being backed up",
         "No se está haciendo copia de ninguna cuenta"},
    };
    for (const Row &row : table)
        EXPECT_EQ(StatusTexts::overall(row.status, now), QString::fromUtf8(row.en));
    Language es("es");
    for (const Row &row : table)
        EXPECT_EQ(StatusTexts::overall(row.status, now), QString::fromUtf8(row.es)) << row.en;
}

TEST(StatusPill, AccountAndDestinationPills)
{
    using C = AccountPill::Case;
    // The style is compared as a whole: title, symbol name and colour name. A right title with the
    // wrong colour fails too.
    struct Row {
        AccountPill pill;
        PillStyle style;
    };
    // The flag of needsAttention changes the colour alone: red when true, orange when false, with
    // the same title and symbol. Symbols and colours are plain names that the view has to map to
    // something it can draw, so a changed name here needs the same change there.
    const std::vector<Row> table{
        {AccountPill::needsAttention(true), {"Needs attention", "exclamationmark.triangle", "red"}},
        {AccountPill::needsAttention(false), {"Needs attention", "exclamationmark.triangle", "orange"}},
        {AccountPill::of(C::upToDate), {"Up to date", "checkmark", "green"}},
        {AccountPill::of(C::firstBackup), {"First backup", "rays", "accent"}},
        {AccountPill::of(C::running), {"Backing up…", "arrow.triangle.2.circlepath", "accent"}},
        {AccountPill::of(C::withProblems), {"Some problems", "exclamationmark.circle", "orange"}},
        {AccountPill::of(C::failed), {"Last backup failed", "xmark.octagon", "red"}},
        {AccountPill::of(C::paused), {"Paused", "pause", "secondary"}},
        {AccountPill::of(C::stopped), {"Stopped", "stop.circle", "secondary"}},
        {AccountPill::of(C::deleting), {"Deleting…", "trash", "orange"}},
        {AccountPill::of(C::neverBackedUp), {"Not backed up yet", "circle.dashed", "secondary"}},
        {AccountPill::of(C::offline), {"Offline", "archivebox", "secondary"}},
    };
    for (const Row &row : table)
        EXPECT_EQ(PillStyle::of(row.pill), row.style) << row.style.title.toStdString();
    using D = DestinationState::Case;
    // For a destination the second field is the start of an outage and the third the last upload,
    // so the same instant stands in a different place for ok and for unavailable.
    EXPECT_EQ(PillStyle::of(DestinationState{D::ok, std::nullopt, now}), (PillStyle{"Up to date", "checkmark", "green"}));
    EXPECT_EQ(PillStyle::of(DestinationState{D::unavailable, now, std::nullopt}),
              (PillStyle{"Unavailable", "exclamationmark.triangle", "orange"}));
    // A paused destination looks like a paused account.
    EXPECT_EQ(PillStyle::of(DestinationState{D::disabled, std::nullopt, std::nullopt}), PillStyle::of(AccountPill::of(C::paused)));
    EXPECT_EQ(PillStyle::of(DestinationState{D::neverUploaded, std::nullopt, std::nullopt}),
              (PillStyle{"Nothing uploaded yet", "circle.dashed", "secondary"}));
    Language es("es");
    // The title is not a word for word translation: the Spanish says that there is no server.
    // Titles are worded when the pill is asked for, like the other texts.
    EXPECT_EQ(PillStyle::of(AccountPill::of(C::offline)).title, QStringLiteral("Sin servidor"));
    EXPECT_EQ(PillStyle::of(AccountPill::of(C::running)).title, QStringLiteral("Haciendo copia…"));
}

RunSinkRecord upload(std::int64_t sink, std::string status, std::int64_t filesDone = 0, std::int64_t filesTotal = 0,
                     std::int64_t bytesDone = 0, std::int64_t bytesTotal = 0, std::optional<std::string> error = {})
{
    // Totals left at zero mean that the amount is not known. The number of failed files is not
    // set, so a test about a partial upload has to rely on done and total.
    RunSinkRecord record;
    record.sinkID = sink;
    record.label = "Dest " + std::to_string(sink);
    // Odd numbers are local destinations and even ones buckets. The checks of the kind symbols in
    // the compact list depend on this, so changing the rule here breaks them.
    record.kind = sink % 2 ? "local" : "s3";
    record.status = std::move(status);
    record.filesDone = filesDone;
    record.filesTotal = filesTotal;
    record.bytesDone = bytesDone;
    record.bytesTotal = bytesTotal;
    record.error = std::move(error);
    return record;
}

TEST(UploadTexts, ActivityLines)
{
    // One holds the destination's name, the files done and the files in total; Many holds just a
    // number of destinations.
    const UploadActivity counted{UploadActivity::One{"NAS", 1234, 5678}};
    // Three files are done but the total is zero, so the count in brackets is dropped altogether:
    // "(3/0)" would mean nothing to a reader.
    const UploadActivity uncounted{UploadActivity::One{"NAS", 3, 0}};
    EXPECT_EQ(UploadTexts::activity(counted), QStringLiteral("Uploading to \u2068NAS\u2069 (1,234/5,678)"));
    EXPECT_EQ(UploadTexts::activity(uncounted), QStringLiteral("Uploading to \u2068NAS\u2069"));
    // With more than one destination the names give way to a number. Many with the value 1 still
    // has to use the singular, and Starting has no number to show yet.
    EXPECT_EQ(UploadTexts::activity(UploadActivity{UploadActivity::Many{2}}), QStringLiteral("Uploading to 2 destinations"));
    EXPECT_EQ(UploadTexts::activity(UploadActivity{UploadActivity::Many{1}}), QStringLiteral("Uploading to 1 destination"));
    EXPECT_EQ(UploadTexts::activity(UploadActivity{UploadActivity::Starting{}}),
              QStringLiteral("Uploading to your destinations…"));
    Language es("es");
    EXPECT_EQ(UploadTexts::activity(counted), QStringLiteral("Subiendo a \u2068NAS\u2069 (1.234/5.678)"));
    EXPECT_EQ(UploadTexts::activity(UploadActivity{UploadActivity::Many{2}}), QStringLiteral("Subiendo a 2 destinos"));
}

TEST(UploadTexts, DestinationStatus)
{
    // Symbol and colour stand once per row because they are names for the view, not words, while
    // the text is given in both languages.
    struct Row {
        RunSinkRecord record;
        const char *en;
        const char *es;
        const char *symbol;
        const char *color;
    };
    // An upload shows what it knows: with no totals just "Uploading…", with one total that pair,
    // with both the files and then the size. The noun agrees with the total, so "0 of 1 file" is
    // singular. For a partial upload the number is the difference: 5 - 3 gives 2 files, 5 - 4
    // gives 1. A failure never shows the raw error: known ones turn into a reason the user can
    // read, and a missing one gives the general sentence.
    const std::vector<Row> table{
        {upload(1, "uploading"), "Uploading…", "Subiendo…", "arrow.up.circle", "accent"},
        {upload(1, "uploading", 0, 0, 1'500'000, 3'000'000), "1.5 MB of 3 MB", "1,5 MB de 3 MB", "arrow.up.circle",
         "accent"},
        {upload(1, "uploading", 1234, 5678, 0, 0), "1,234 of 5,678 files", "1.234 de 5.678 archivos", "arrow.up.circle",
         "accent"},
        {upload(1, "uploading", 0, 1, 0, 2'000), "0 of 1 file · Zero KB of 2 KB", "0 de 1 archivo · Cero KB de 2 KB",
         "arrow.up.circle", "accent"},
        {upload(1, "partial", 3, 5), "2 files didn’t upload", "2 archivos no se subieron", "exclamationmark.circle.fill",
         "orange"},
        {upload(1, "partial", 4, 5), "1 file didn’t upload", "1 archivo no se subió", "exclamationmark.circle.fill",
         "orange"},
        {upload(1, "failed", 0, 0, 0, 0, std::string("destination unreachable")),
         "Failed: the destination isn’t available", "Falló: el destino no está disponible", "xmark.circle.fill", "red"},
        {upload(1, "failed", 0, 0, 0, 0, std::string("age recipient rejected")),
         "Failed: its encryption keys couldn’t be used", "Falló: no se pudieron usar sus claves de cifrado",
         "xmark.circle.fill", "red"},
        {upload(1, "failed"), "Failed: the upload didn’t finish", "Falló: la subida no terminó", "xmark.circle.fill", "red"},
        {upload(1, "pending"), "Waiting", "En espera", "clock", "secondary"},
        {upload(1, "ok"), "Done", "Hecho", "checkmark.circle.fill", "green"},
        {upload(1, "stopped"), "Upload stopped", "Subida detenida", "pause.circle", "secondary"},
        {upload(1, "skipped"), "Turned off: nothing sent", "Desactivado: no se envió nada", "minus.circle", "secondary"},
    };
    for (const Row &row : table) {
        // The record is turned into a progress line once, and text, symbol and colour are all read
        // from that one line, so they describe the same state.
        const DestinationProgress line(row.record);
        EXPECT_EQ(UploadTexts::status(line), QString::fromUtf8(row.en));
        EXPECT_EQ(UploadTexts::symbol(line), QLatin1String(row.symbol)) << row.en;
        EXPECT_EQ(UploadTexts::color(line), QLatin1String(row.color)) << row.en;
    }
    Language es("es");
    for (const Row &row : table)
        EXPECT_EQ(UploadTexts::status(DestinationProgress(row.record)), QString::fromUtf8(row.es)) << row.en;
}

TEST(UploadTexts, CompactListKeepsThePressingLines)
{
    // The order is mixed on purpose, with the failed upload after the running one, so a list that
    // merely took the first two records would show two finished uploads and fail.
    const std::vector<RunSinkRecord> five{upload(5, "ok"), upload(1, "ok"), upload(4, "uploading", 1, 4),
                                          upload(2, "failed"), upload(3, "ok")};
    const QVariantMap compact = UploadTexts::list(five, true);
    const QVariantList lines = compact.value("lines").toList();
    // Stops the test here if the size is wrong, since the next lines index into the list.
    ASSERT_EQ(lines.size(), 2);
    // The failed upload comes first and the running one second, although the input has them the
    // other way round.
    EXPECT_EQ(lines[0].toMap().value("sinkId").toLongLong(), 2);
    EXPECT_EQ(lines[1].toMap().value("sinkId").toLongLong(), 4);
    EXPECT_TRUE(lines[1].toMap().value("uploading").toBool());
    // One file of four is 0.25. The byte totals are zero in this record, so the fraction has to
    // come from the files.
    EXPECT_DOUBLE_EQ(lines[1].toMap().value("fraction").toDouble(), 0.25);
    // Five records less the two shown leave three, which the view can offer as "more" without
    // counting again.
    EXPECT_EQ(compact.value("more").toInt(), 3);
    // The headline speaks of the one destination that is still uploading, by its label and with
    // its own count, even though the failed one stands above it in the list.
    EXPECT_EQ(compact.value("headline").toString(), QStringLiteral("Uploading to \u2068Dest 4\u2069 (1/4)"));

    // With the second argument false the list is not shortened, so nothing is left to count as
    // more.
    const QVariantMap full = UploadTexts::list(five, false);
    EXPECT_EQ(full.value("lines").toList().size(), 5);
    EXPECT_EQ(full.value("more").toInt(), 0);

    // Two lines or fewer: nothing left out. All finished: no headline.
    const QVariantMap finished = UploadTexts::list({upload(1, "ok"), upload(2, "partial", 1, 2)}, true);
    EXPECT_EQ(finished.value("lines").toList().size(), 2);
    EXPECT_EQ(finished.value("more").toInt(), 0);
    EXPECT_TRUE(finished.value("headline").toString().isEmpty());
    // Destination 1 is local and destination 2 a bucket by the odd and even rule of the helper, so
    // these two symbols also show the order of the lines: here the partial upload is not moved
    // ahead of the finished one.
    EXPECT_EQ(finished.value("lines").toList()[0].toMap().value("kindSymbol").toString(), QStringLiteral("externaldrive"));
    EXPECT_EQ(finished.value("lines").toList()[1].toMap().value("kindSymbol").toString(), QStringLiteral("cloud"));
}

TEST(DateWords, BytesAndRelativeDates)
{
    // Zero is written as a word with a unit of its own, and one byte is singular. Below 1,000 the
    // bytes are counted exactly.
    EXPECT_EQ(DateWords::bytes(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(DateWords::bytes(1), QStringLiteral("1 byte"));
    EXPECT_EQ(DateWords::bytes(999), QStringLiteral("999 bytes"));
    // Units are decimal: 12,300,000 / 1,000,000 is 12.3 MB. A whole number drops its fraction, so
    // 1,000,000,000 bytes read "1 GB" and not "1.0 GB".
    EXPECT_EQ(DateWords::bytes(12'300'000), QStringLiteral("12.3 MB"));
    EXPECT_EQ(DateWords::bytes(1'000'000'000), QStringLiteral("1 GB"));
    EXPECT_EQ(DateWords::relative(now - 5min, now), QStringLiteral("5 minutes ago"));
    // An age of zero has a word of its own instead of "0 minutes ago". Times to come are worded as
    // well, as the next line shows.
    EXPECT_EQ(DateWords::relative(now, now), QStringLiteral("now"));
    EXPECT_EQ(DateWords::relative(now + 3h, now), QStringLiteral("in 3 hours"));
    Language es("es");
    EXPECT_EQ(DateWords::bytes(0), QStringLiteral("Cero KB"));
    EXPECT_EQ(DateWords::bytes(12'300'000), QStringLiteral("12,3 MB"));
    EXPECT_EQ(DateWords::relative(now - 5min, now), QStringLiteral("hace 5 minutos"));
}

// Two views of one window read the clock a few seconds apart (each redraws
// on its own changes): the date they word is the same all through a minute,
// so a headline and an account row never say "1 minute ago" and "now" for
// one backup. The next reading comes just after the minute turns.
TEST(DateWords, ViewsReadingTheClockInOneMinuteWordADateAlike)
{
    using Clock = std::chrono::system_clock;
    // 1,766,830,800 / 60 is exactly 29,447,180, so an offset of zero is the turn of a minute and
    // the looks, all between 0 and 59 seconds, fall in the same minute.
    const Clock::time_point minute{std::chrono::seconds(1'766'830'800)};  // a whole minute
    // In the second row the true ages are 15 + 40 = 55 and 25 + 40 = 65 seconds, which would read
    // "now" and "1 minute ago". Measured from the start of the minute both are 40 seconds, so both
    // read "now". In the third row that age is 90 seconds for both. In the last row the backup
    // lies 20 seconds after the start of the minute, and a time so slightly ahead must still read
    // "now".
    const struct {
        const char *name;
        std::chrono::seconds backup, firstLook, secondLook;  // from `minute`
        QString words;
    } cases[] = {
        {"a backup just before the minute", -10s, 45s, 55s, QStringLiteral("now")},
        {"seconds apart across 60 s", -40s, 15s, 25s, QStringLiteral("now")},
        {"across two minutes", -90s, 25s, 35s, QStringLiteral("1 minute ago")},
        {"a backup in the same minute", 20s, 30s, 59s, QStringLiteral("now")},
    };
    for (const auto &c : cases) {
        // The system clock may count finer than seconds, so the conversion to Instant has to be
        // spelled out. The offsets are whole seconds and nothing is lost.
        const Instant backup = std::chrono::time_point_cast<std::chrono::seconds>(minute + c.backup);
        // The view's reading of the clock passes through shownNow first; relative by itself works
        // with the exact time it is given.
        const QString first = DateWords::relative(backup, DateWords::shownNow(minute + c.firstLook));
        const QString second = DateWords::relative(backup, DateWords::shownNow(minute + c.secondLook));
        EXPECT_EQ(first, c.words) << c.name;
        EXPECT_EQ(second, c.words) << c.name;
        // For a look at 45 seconds this is 60 - 45 = 15 seconds and 50 milliseconds more. The
        // small extra puts the next reading just past the turn; one that came a moment early would
        // still see the old minute and word the same date again.
        EXPECT_EQ(DateWords::untilNextMinute(minute + c.firstLook), 60s - c.firstLook + 50ms) << c.name;
    }
}

// Every place that shows a size writes it in the one style: the restore and
// import sheets, the low-disk warning, attachments, the statistics and the
// destination list (once, some wrote "15.5 kB" where others wrote "15 KB").
TEST(DateWords, EverySizeReadsInTheOneStyle)
{
    // Kilobytes have no decimals, so 15,500 bytes round from 15.5 to 16 KB, while megabytes keep
    // one. 4,096 bytes are 4.096 decimal KB, shown as 4 KB.
    const struct {
        const char *language;
        std::int64_t bytes;
        const char *text;
    } cases[] = {
        {"en", 0, "Zero KB"},   {"en", 15'500, "16 KB"},   {"en", 28'600'000, "28.6 MB"},
        {"es", 0, "Cero KB"},   {"es", 15'500, "16 KB"},   {"es", 28'600'000, "28,6 MB"},
        {"en", 4'096, "4 KB"},  {"es", 2'000'000'000, "2 GB"},
    };
    for (const auto &c : cases) {
        const Language language(c.language);
        // Five comparisons share each row, so the trace adds the language and the size to
        // whichever of them fails.
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.bytes));
        const QString wanted = QString::fromUtf8(c.text);
        // Each function is compared with the written text and not with the others. If they shared
        // a mistake they would agree with one another, and only the literal would show it.
        EXPECT_EQ(DateWords::bytes(c.bytes), wanted);
        EXPECT_EQ(CountText::bytes(c.bytes), wanted);
        EXPECT_EQ(LowDiskSpaceReader::sizeText(c.bytes), wanted);
        EXPECT_EQ(searchtext::byteCount(c.bytes), wanted);
        EXPECT_EQ(StatisticsRules::byteCount(c.bytes), wanted);
    }
}

// Dates and times read as each language writes them: Spanish puts the day
// before the month and uses the 24-hour clock; English names the month
// first, with no seconds anywhere. Times are of the system zone, so the
// instant is chosen away from midnight and compared by its own hour.
TEST(DateWords, DatesAndTimesInEachLanguagesOwnOrderAndClock)
{
    const QDate day(2026, 12, 20);
    const QDate sameYear(2026, 3, 1);
    const QDate otherYear(2025, 3, 1);
    // The date and time are taken in the system's zone and turned into an instant, so it reads
    // 19:05 on whatever machine the test runs.
    const Instant evening = Instant(std::chrono::seconds(QDateTime(day, QTime(19, 5)).toSecsSinceEpoch()));
    const struct {
        const char *language;
        const char *thisYear, *withYear, *time, *longDate;
    } cases[] = {
        {"en", "Dec 20", "Dec 20, 2026", "7:05 PM", "December 20, 2026"},
        {"es", "20 dic", "20 dic 2026", "19:05", "20 de diciembre de 2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        Language language(QString::fromLatin1(c.language));
        // The second argument is the day the reader is on. The year is left out when both dates
        // fall in the same one, 2026 here, and written when they do not, as with 2025 on the next
        // line.
        EXPECT_EQ(DateWords::dayAndMonth(day, sameYear), QString::fromUtf8(c.thisYear));
        EXPECT_EQ(DateWords::dayAndMonth(day, otherYear), QString::fromUtf8(c.withYear));
        const QString time = DateWords::time(evening);
        // ICU writes a narrow no-break space before "PM"; a plain space reads the same.
        EXPECT_EQ(QString(time).replace(QChar(0x202f), u' '), QString::fromUtf8(c.time));
        // Counting the colons catches seconds in either language: 19:05 has one and 19:05:00 would
        // have two.
        EXPECT_EQ(time.count(u':'), 1) << "hours and minutes, no seconds";
        const QString longDate = DateWords::longDateTime(evening);
        // Beginning and end are checked apart, so the word or comma that joins date and time is
        // left open. The end is compared with the untouched time, including whatever kind of space
        // stands before "PM".
        EXPECT_TRUE(longDate.startsWith(QString::fromUtf8(c.longDate))) << longDate.toStdString();
        EXPECT_TRUE(longDate.endsWith(time)) << longDate.toStdString();
    }
    // A Spanish count and size as Spanish writes them.
    Language es("es");
    // The app's own grouping applies from four digits up. The plain Spanish locale would leave
    // 6386 as it is.
    EXPECT_EQ(grouped(6386), QStringLiteral("6.386"));
    EXPECT_EQ(DateWords::bytes(28'600'000), QStringLiteral("28,6 MB"));
    EXPECT_EQ(DateWords::bytes(923'000), QStringLiteral("923 KB"));
}

// A session without a language setting (the C locale) still counts in
// English: one minute is singular.
TEST(DateWords, TheCLocaleCountsInEnglish)
{
    // A copy of the default in force, kept so that it can be put back by hand, since Language can
    // only choose between English and Spanish.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(DateWords::relative(now - 1min, now), QStringLiteral("1 minute ago"));
    EXPECT_EQ(DateWords::relative(now - 2min, now), QStringLiteral("2 minutes ago"));
    // Reached even when the checks above fail, because they are expectations and do not leave the
    // test. An ASSERT before this line could skip it and leave the C locale set for the tests that
    // follow.
    QLocale::setDefault(before);
}

// --- Overview header -----------------------------------------------------------

AccountRecord account(std::int64_t id, std::string label)
{
    // The number given here is what ties the pieces together: the map of statuses uses it as its
    // key, and a summary's attention list refers to it.
    AccountRecord record;
    record.id = id;
    record.label = std::move(label);
    record.enabled = true;
    return record;
}

AccountStatus okStatus()
{
    // A healthy starting point with no issues. Tests that need trouble change a copy of it, so
    // whatever they do not set stays well.
    AccountStatus status;
    status.state = AccountState::of(AccountState::Case::ok);
    status.lastCopy = now - 2h;
    return status;
}

// Without background backups no advice promises that Tolm tries again by
// itself; the others read the same either way.
TEST(StatusTexts, AdviceWithoutScheduledBackupsPromisesNoRetry)
{
    using T = AccountIssue::Type;
    // The texts are those without scheduled backups. Each leaves the next step to the user, with
    // Back Up Now in it.
    const struct {
        AccountIssue issue;
        const char *off;
    } cases[] = {
        {AccountIssue::of(T::offline), "Check this computer’s internet connection, then choose Back Up Now."},
        {AccountIssue::of(T::cannotConnect),
         "Check the internet connection and the server settings, then choose Back Up Now."},
        {AccountIssue::of(T::serverBusy), "Choose Back Up Now in a few minutes: the backup continues where it stopped."},
        {AccountIssue::of(T::connectionLost),
         "Choose Back Up Now in a few minutes: the backup continues where it stopped."},
        {AccountIssue::dailyLimitReached(true),
         "When the limit resets, choose Back Up Now: the copy continues where it stopped."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StatusTexts::issueAdvice(c.issue, false), QString::fromUtf8(c.off));
        // The two settings must differ for each of these issues; otherwise the text without a
        // schedule could be right while the scheduled one had lost its promise. The next line
        // looks for the promise itself by its English words, so it works only in English.
        EXPECT_NE(StatusTexts::issueAdvice(c.issue, true), StatusTexts::issueAdvice(c.issue, false));
        EXPECT_FALSE(StatusTexts::issueAdvice(c.issue, false).contains(QStringLiteral("tries again")));
    }
    // A wrong password is not cured by waiting, so its advice has nothing to do with the schedule
    // and must not change with it.
    const AccountIssue password = AccountIssue::of(T::wrongPassword);
    EXPECT_EQ(StatusTexts::issueAdvice(password, false), StatusTexts::issueAdvice(password, true));
}

// The verb agrees with the number of safe accounts, not with the total.
TEST(OverviewTexts, SafeHeadlineAgreesWithTheSafeCount)
{
    const Calendar calendar = Calendar::system();
    // Three accounts are listed for each row, whatever total the row gives. The header compares
    // the two numbers, which is what the rows with a total of 2 are for.
    const std::vector<AccountRecord> accounts{account(1, "Work"), account(2, "Home"), account(3, "Club")};
    const std::map<std::int64_t, AccountStatus> statuses{{1, okStatus()}, {2, okStatus()}, {3, okStatus()}};
    struct Case {
        const char *language;
        int safe;
        int total;
        const char *headline;
    };
    // With a total of 3, equal to the list, the headline says "accounts"; with 2 of the 3 listed
    // it says "backed-up accounts", since the reader sees a row more than is counted. The verb
    // follows the first number: "1 of 3 accounts is", "2 of 3 accounts are".
    const std::vector<Case> table{
        {"en", 1, 3, "1 of 3 accounts is safe and up to date"},
        {"en", 2, 3, "2 of 3 accounts are safe and up to date"},
        {"en", 1, 2, "1 of 2 backed-up accounts is safe and up to date"},
        {"es", 1, 3, "1 de 3 cuentas está a salvo y al día"},
        {"es", 2, 3, "2 de 3 cuentas están a salvo y al día"},
        {"es", 1, 2, "1 de 2 cuentas con copia está a salvo y al día"},
    };
    for (const Case &c : table) {
        Language language(QString::fromLatin1(c.language));
        // A new summary for each row, so the fields a row does not set are at their defaults and
        // not left from the row before.
        OverviewSummary summary;
        summary.kind = OverviewSummary::Kind::needsAttention;
        summary.total = c.total;
        summary.safe = c.safe;
        summary.attention = {2};
        EXPECT_EQ(OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar).headline,
                  QString::fromUtf8(c.headline))
            << c.language << " " << c.safe << " of " << c.total;
    }
}

TEST(OverviewTexts, HeaderByKind)
{
    const Calendar calendar = Calendar::system();
    const std::vector<AccountRecord> accounts{account(1, "Work"), account(2, "Home"), account(3, "Club")};
    std::map<std::int64_t, AccountStatus> statuses{{1, okStatus()}, {2, okStatus()}, {3, okStatus()}};
    AccountStatus wrong = okStatus();
    // The skipped folders come first and the password second on purpose: the header must pass over
    // the first issue, which the user cannot act on, and give the second as the reason.
    wrong.issues = {AccountIssue::foldersSkipped(2), AccountIssue::of(AccountIssue::Type::wrongPassword)};
    statuses[2] = wrong;

    OverviewSummary summary;
    summary.kind = OverviewSummary::Kind::needsAttention;
    // The total is larger than the three accounts listed, and the headline then says plain
    // "accounts"; the word "backed-up" appears when the total is smaller than the list.
    summary.total = 5;
    summary.safe = 3;
    summary.attention = {2, 3};
    auto header = OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("3 of 5 accounts are safe and up to date"));
    // With two accounts the detail joins their names and gives no reason, since each may have its
    // own.
    EXPECT_EQ(header.detail, QStringLiteral("\u2068Home\u2069 and \u2068Club\u2069 need you. Your saved mail is fine."));
    EXPECT_EQ(header.symbol, QStringLiteral("exclamationmark.shield"));
    EXPECT_EQ(header.color, QStringLiteral("orange"));

    // One account: the first issue with an action gives the reason.
    summary.attention = {2};
    summary.total = 2;
    // With no safe account the headline turns to the number that need attention, instead of saying
    // "0 of 2 accounts".
    summary.safe = 0;
    header = OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("1 account needs attention"));
    EXPECT_EQ(header.detail,
              QStringLiteral("\u2068Home\u2069 needs you. The server no longer accepts the password. Your saved mail is fine."));
    // With no issue that has an action, the pill's title.
    AccountStatus failed = okStatus();
    // A busy server is an issue without an action for the user, so it is passed over and the words
    // come from the failed state instead.
    failed.state = AccountState::of(AccountState::Case::failed);
    failed.issues = {AccountIssue::of(AccountIssue::Type::serverBusy)};
    statuses[2] = failed;
    header = OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.detail, QStringLiteral("\u2068Home\u2069 needs you. Last backup failed. Your saved mail is fine."));

    OverviewSummary running;
    running.kind = OverviewSummary::Kind::running;
    // The number in the summary is used as it stands. The statuses passed along are not running,
    // and the header does not count them again.
    running.running = 2;
    header = OverviewTexts::header(running, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("Backing up 2 accounts…"));
    EXPECT_EQ(header.detail, QStringLiteral("Everything saved so far is safe. You can close the window: Tolm carries on."));
    // An upload replaces the headline, and the detail changes with it: the mail has been
    // downloaded by then, so it can say that it is already on this computer.
    header = OverviewTexts::header(running, accounts, statuses, UploadActivity{UploadActivity::Many{2}}, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("Uploading to 2 destinations"));
    EXPECT_EQ(header.detail,
              QStringLiteral("Your mail is already saved on this computer. You can close the window: Tolm carries on."));

    OverviewSummary safe;
    safe.kind = OverviewSummary::Kind::allSafe;
    // Three hours here against two in the statuses: the line must take its time from the summary,
    // which holds the oldest of the last copies, and so never makes an account look fresher than
    // it is.
    safe.oldestLastCopy = now - 3h;
    safe.paused = 2;
    header = OverviewTexts::header(safe, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("All mail is safe"));
    EXPECT_EQ(header.detail, QStringLiteral("Last backup 3 hours ago · 2 paused"));
    // The parts of the detail line appear only when there is something to say: the due backup adds
    // its own, and the zero on the next line takes the paused part away.
    safe.nextBackupDue = true;
    safe.paused = 0;
    header = OverviewTexts::header(safe, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.detail, QStringLiteral("Last backup 3 hours ago · Next backup in a moment"));

    // Three rows, two of them counted (the third an imported account): the
    // count says what it counts.
    OverviewSummary twoOfThree;
    twoOfThree.kind = OverviewSummary::Kind::needsAttention;
    twoOfThree.total = 2;
    twoOfThree.safe = 1;
    twoOfThree.attention = {2};
    header = OverviewTexts::header(twoOfThree, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("1 of 2 backed-up accounts is safe and up to date"));

    // A first backup with background backups off goes on only when asked.
    OverviewSummary first;
    // The three checks below change only the state of background backups, the last argument. Left
    // out, it gives the ordinary text; off and missing both ask the user to go on by hand but name
    // different causes.
    first.kind = OverviewSummary::Kind::waitingForFirstBackup;
    EXPECT_EQ(OverviewTexts::header(first, accounts, statuses, std::nullopt, now, calendar).detail,
              QStringLiteral("The first backup downloads all your mail and may take a while."));
    EXPECT_EQ(OverviewTexts::header(first, accounts, statuses, std::nullopt, now, calendar, AgentState::off).detail,
              QStringLiteral("Background backups are off: choose Back Up All to go on with the first backup."));
    EXPECT_EQ(OverviewTexts::header(first, accounts, statuses, std::nullopt, now, calendar, AgentState::missing).detail,
              QString::fromUtf8("Background backups can’t run in this session: choose Back Up All to go on with the "
                                "first backup."));

    OverviewSummary none;
    none.kind = OverviewSummary::Kind::noneBackedUp;
    header = OverviewTexts::header(none, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("No account is being backed up"));
    EXPECT_EQ(header.detail, QStringLiteral("Your saved mail stays: you can still search and export it."));

    Language es("es");
    // The summary still holds what the middle of this test gave it: account 2 alone, a total of 2
    // and none safe. Account 2 has also kept its failed status, so changes further up can show
    // here.
    header = OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("1 cuenta necesita atención"));
    summary.attention = {2, 3};
    summary.total = 5;
    summary.safe = 3;
    header = OverviewTexts::header(summary, accounts, statuses, std::nullopt, now, calendar);
    EXPECT_EQ(header.headline, QStringLiteral("3 de 5 cuentas están a salvo y al día"));
    EXPECT_EQ(header.detail, QStringLiteral("\u2068Home\u2069 y \u2068Club\u2069 te necesitan. Tu correo guardado está bien."));
}

TEST(OverviewTexts, DestinationMeta)
{
    SinkRecord local;
    // With no path, no upload and no files each part is left out, and the line is empty rather
    // than a row of separators.
    local.kind = "local";
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QString());
    SinkRecord bucket;
    bucket.kind = "s3";
    // The parts stand in a fixed order, joined by dots: what the destination is, the last upload,
    // the files. A bucket is described by its type of storage, where a local one shows its folder.
    bucket.lastUpload = now - 2h;
    bucket.objects = 12345;
    EXPECT_EQ(OverviewTexts::destinationMeta(bucket, now),
              QStringLiteral("S3-compatible storage · last upload 2 hours ago · 12,345 files"));
    // Only the last folder of the path is shown, and one file takes the singular. There has been
    // no upload yet, so that part is missing between the two.
    local.path = "/media/backup";
    local.objects = 1;
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("backup · 1 file"));
    // The real home folder of whoever runs the test is used, so that the path matches what the
    // code finds. It is shown as "Home" and not as the full path.
    local.path = QDir::homePath().toStdString() + "/Backups";
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Home › Backups · 1 file"));
    // The row's title is the label: the folder is left out when the label
    // already says it all ("Home › Backups" says more than "Backups").
    local.label = "Backups";
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Home › Backups · 1 file"));
    local.path = "/media/Tolm Backup";
    local.label = "Tolm Backup";
    // The folder is dropped because it equals the label, so the upload part now opens the line and
    // takes a capital: "Last upload". With another label, below, it stands second and stays small.
    local.lastUpload = now - 2h;
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Last upload 2 hours ago · 1 file"));
    local.label = "USB stick";
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Tolm Backup · last upload 2 hours ago · 1 file"));
    Language es("es");
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Tolm Backup · última subida hace 2 horas · 1 archivo"));
    // The capital for the first part has to work on the accented letter too: "última" becomes
    // "Última".
    local.label = "Tolm Backup";
    EXPECT_EQ(OverviewTexts::destinationMeta(local, now), QStringLiteral("Última subida hace 2 horas · 1 archivo"));
    bucket.objects = 1234;
    EXPECT_EQ(OverviewTexts::destinationMeta(bucket, now),
              QStringLiteral("Almacenamiento compatible con S3 · última subida hace 2 horas · 1.234 archivos"));
}

// The search page's folder menu, in English and in Spanish.
// As the index lists them: by account, the folders with a special use
// first, each part by the server's name.
std::vector<FolderChoice> indexOrder()
{
    // The lambda shares this counter. The elements of a braced list are evaluated from left to
    // right, so the numbers run from 1 to 15 in the order written.
    std::int64_t id = 0;
    const auto folder = [&](std::int64_t account, std::string name, std::optional<std::string> use = std::nullopt) {
        return FolderChoice{++id, account, std::move(name), std::move(use)};
    };
    // Within each part the names are sorted by their bytes: capitals before small letters and
    // accented letters last, which is why "archivo viejo" and "Éxitos" follow "Zeta". INBOX has no
    // special use and stands among the ordinary folders. Account 7 comes before account 3, so a
    // menu that sorted accounts by number would show.
    return {
        folder(7, "Drafts", "\\Drafts"),
        folder(7, "Junk", "\\Junk"),
        folder(7, "Sent", "\\Sent"),
        folder(7, "Trash", "\\Trash"),
        folder(7, "Clientes"),
        folder(7, "INBOX"),
        folder(7, "Nube"),
        folder(7, "Oso"),
        folder(7, "Zeta"),
        folder(7, "archivo viejo"),
        folder(7, "Éxitos"),
        folder(7, "Ñandú"),
        folder(3, "[Gmail]/Important", "\\Important"),
        folder(3, "[Gmail]/Starred", "\\Flagged"),
        folder(3, "INBOX"),
    };
}

std::vector<std::string> shownInMenuOrder()
{
    std::vector<std::string> shown;
    // QLocale() is the default locale at the time of the call, so the caller has to set the
    // language first. It decides how letters compare, while the titles come from the translations.
    for (const FolderChoice &folder : searchtext::inMenuOrder(indexOrder(), QLocale())) {
        const std::optional<QString> use =
            folder.specialUse ? std::optional(QString::fromStdString(*folder.specialUse)) : std::nullopt;
        // The account number is put before the title, so one comparison of the lists checks both
        // that accounts stay together and that their folders are in order.
        shown.push_back(std::to_string(folder.accountID) + " " +
                        searchtext::folderTitle(QString::fromStdString(folder.name), use).toStdString());
    }
    return shown;
}

TEST(SearchFolderOrder, InboxThenSpecialFoldersThenTheRestEachByTheNamesShown)
{
    struct Case {
        const char *language;
        std::vector<std::string> shown;
    };
    // Case and accents do not push a name back: "archivo viejo" comes before "Clientes", and
    // "Éxitos" sorts with the letter E. In English Ñ counts as N, so "Ñandú" precedes "Nube". The
    // special folders are sorted by the translated title: English has Spam before Trash, while
    // Spanish has Papelera before Spam. The inbox stays first either way.
    const std::vector<Case> cases = {
        {"en",
         {"7 Inbox", "7 Drafts", "7 Sent", "7 Spam", "7 Trash", "7 archivo viejo", "7 Clientes", "7 Éxitos",
          "7 Ñandú", "7 Nube", "7 Oso", "7 Zeta", "3 Inbox", "3 Important", "3 Starred"}},
        // Spanish names in Spanish order: ñ is a letter of its own, after n.
        {"es",
         {"7 Recibidos", "7 Borradores", "7 Enviados", "7 Papelera", "7 Spam", "7 archivo viejo", "7 Clientes",
          "7 Éxitos", "7 Nube", "7 Ñandú", "7 Oso", "7 Zeta", "3 Recibidos", "3 Destacados", "3 Importantes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Has to stand before the call below, which reads the default locale and the translations.
        const Language language(QString::fromLatin1(c.language));
        EXPECT_EQ(shownInMenuOrder(), c.shown);
    }
}

} // namespace
} // namespace tolm

// The same words reached from QML values.
#include "account_variants.h"
#include "status_words_qml.h"

namespace tolm {
namespace {

TEST(StatusWords, FromTheAccountValuesOfTheViews)
{
    const StatusWordsQml words;
    using T = AccountIssue::Type;
    // Chosen so that something beyond the type matters: the Gmail flag, a number large enough to
    // be grouped, a stale reason and its absence, and two issues that have a button.
    const std::vector<AccountIssue> issues{AccountIssue::dailyLimitReached(true), AccountIssue::foldersSkipped(1234),
                                           AccountIssue::noRecentBackup(4, StaleReason::meteredNetwork),
                                           AccountIssue::noRecentBackup(4, std::nullopt),
                                           AccountIssue::of(T::gmailAllMailHidden), AccountIssue::of(T::diskFull)};
    for (const AccountIssue &issue : issues) {
        // Each issue goes through the map that QML sees and must come out with the same words as
        // the original. If the conversion dropped a field, such as the reason or the count, the
        // two texts would differ.
        const QVariantMap map = toVariant(issue);
        EXPECT_EQ(words.issueTitle(map), StatusTexts::issueTitle(issue));
        EXPECT_EQ(words.issueAdvice(map), StatusTexts::issueAdvice(issue));
    }
    EXPECT_EQ(words.issueButton(toVariant(AccountIssue::of(T::gmailAllMailHidden)), "a@b.c", {})
                  .value("url").toString(),
              QStringLiteral("https://mail.google.com/mail/?authuser=a@b.c#settings/labels"));
    // Where the C++ function gives no value, QML gets an empty map, which a view can test without
    // a special null case.
    EXPECT_TRUE(words.issueButton(toVariant(AccountIssue::of(T::wrongPassword)), "a@b.c", {}).isEmpty());
    // Red shows that the flag of the pill survived the conversion; without it the colour would be
    // orange.
    EXPECT_EQ(words.accountPill(toVariant(AccountPill::needsAttention(true))).value("color").toString(),
              QStringLiteral("red"));
    EXPECT_EQ(words.accountPill(toVariant(AccountPill::of(AccountPill::Case::offline))).value("title").toString(),
              QStringLiteral("Offline"));
    EXPECT_EQ(words.phase(QStringLiteral("fetch")), QStringLiteral("Downloading messages"));
    // A map that holds only its kind is enough for a case without a time.
    EXPECT_EQ(words.nextBackup({{QStringLiteral("kind"), QStringLiteral("manual")}}), QStringLiteral("Manual"));
    // QML passes a plain list of maps, so the key names are part of the contract: a renamed key
    // would read as missing and not fail to compile. The byte totals are zero, so the line shows
    // files and no size.
    const QVariantMap list = words.uploadList(
        {QVariantMap{{"sinkId", 3}, {"label", "NAS"}, {"kind", "local"}, {"status", "uploading"}, {"filesTotal", 4},
                     {"filesDone", 1}, {"filesFailed", 0}, {"bytesTotal", 0}, {"bytesDone", 0}}},
        true);
    EXPECT_EQ(list.value("headline").toString(), QStringLiteral("Uploading to \u2068NAS\u2069 (1/4)"));
    // The value(0) call gives an empty result when the list has no lines, so the comparison fails
    // cleanly instead of reading past the end.
    EXPECT_EQ(list.value("lines").toList().value(0).toMap().value("status").toString(), QStringLiteral("1 of 4 files"));
}

} // namespace
} // namespace tolm
