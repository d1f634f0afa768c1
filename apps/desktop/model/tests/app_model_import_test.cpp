// Preparing imports and checking saved mail, through the application model
// with the real engine in this process (Dovecot for an account with a
// server): the import model of chosen files, the running import shown again,
// the interrupted imports and restores of the ledgers, and what a
// verification tells. The verification's endings that the engine cannot be
// made to give on demand (an aborted check, a job that vanished, a failure)
// come from a scripted engine behind the model's own job supervisor.
#include "app_model_mail_fixture.h"

#include "services/folder_grants.h"
#include "services/translations.h"

#include "bridge/tests/records_test_support.h"

#include <QLocale>
#include <QSettings>

#include <atomic>
#include <mutex>

namespace tolm::test {
namespace {

// The tests here need no mail server: the mail comes from mbox files, ledger entries or scripted
// engine replies, and the model works with an engine in this process.
class AppModelImport : public AppModelTest {
protected:
    fs::path mbox(const std::string &name, int letters)
    {
        std::string bytes;
        for (int i = 0; i < letters; ++i)
            bytes += "From ann@example.org Fri Mar  8 12:10:00 2024\nFrom: Ann <ann@example.org>\nTo: me@example.net\n"
                     "Subject: Letter " +
                     std::to_string(i) + "\nDate: Fri, 08 Mar 2024 12:10:00 +0000\nMessage-ID: <" + name +
                     std::to_string(i) + "@example.org>\n\nHello number " + std::to_string(i) + ".\n\n";
        const fs::path path = m_root / (name + ".mbox");
        testing::writeFile(path, bytes);
        return path;
    }

    // Counts the grants in the settings themselves, so a test sees what was stored rather than
    // what the model holds in memory.
    static std::size_t storedImportGrants()
    {
        return FolderGrants::read(*TolmSettings::openStandard(), QStringLiteral("importBookmarks")).size();
    }

    // The empty socket keeps the agent out. Waiting for loaded() as well as started() matters to
    // callers that read accounts or ledger marks at once. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    AppModel &modelHere()
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        AppModel &model = makeModel(opts);
        EXPECT_TRUE(startModel(model));
        EXPECT_TRUE(waitFor([&] { return model.loaded(); }));
        return model;
    }
};

TEST_F(AppModelImport, ChosenFilesBecomeTheImportModelAndARunningImportIsShownAgain)
{
    AppModel &model = modelHere();
    EXPECT_FALSE(model.onboardingDone());

    // Nothing chosen: nothing made, no grant kept.
    EXPECT_EQ(await(model.prepareImport({}, std::nullopt)), nullptr);
    EXPECT_EQ(storedImportGrants(), 0u);
    // A file that is not there: the alert.
    EXPECT_EQ(await(model.prepareImport({m_root / "missing.mbox"}, std::nullopt)), nullptr);
    EXPECT_NE(model.errorMessage(), QString());
    model.dismissError();

    // The checks after start() need the import to be still running, hence 4000 letters here and a
    // single one in the file offered meanwhile.
    ImportModel *import = await(model.prepareImport({mbox("big", 4000)}, std::nullopt));
    ASSERT_NE(import, nullptr) << model.errorMessage().toStdString();
    ASSERT_TRUE(import->discovery());
    EXPECT_EQ(import->discovery()->files.size(), 1u);
    // The count covers everything stored so far, so one means that big.mbox has its grant and
    // missing.mbox has none beside it.
    EXPECT_EQ(storedImportGrants(), 1u);
    // A prepared import does not count as running until start() is called.
    EXPECT_EQ(model.runningImport(), nullptr);

    import->setOnlyOnThisComputer(true);
    import->start();
    // No account was chosen, so the id has to be waited for too; the lines below dereference it.
    ASSERT_TRUE(waitFor([&] { return import->busy() && import->accountID(); }, 30s));
    // While it runs, asking to import shows it again, whatever was chosen.
    EXPECT_EQ(model.runningImport(), import);
    EXPECT_EQ(await(model.prepareImport({mbox("other", 1)}, std::nullopt)), import);
    // The lookup by account gives the same object, not a second model of the same import.
    EXPECT_EQ(model.pendingImportModel(*import->accountID()), import);

    // The sheet reports the start: the first run is over, and the import
    // that runs here is not an interrupted one although the ledger lists it.
    EXPECT_TRUE(model.importLedger().accounts().contains(*import->accountID()));
    model.importStarted();
    EXPECT_TRUE(model.onboardingDone());
    EXPECT_FALSE(model.pendingImports().contains(*import->accountID()));
    ASSERT_TRUE(waitFor([&] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 120s));
    EXPECT_EQ(model.runningImport(), nullptr);
}

// Accounts 5 and 7 were not added in this test's home, so the marks can come from the ledger
// entries alone.
TEST_F(AppModelImport, TheLedgersMarkInterruptedImportsAndRestoresAtTheFirstSnapshot)
{
    {
        // Both ledgers share ownership of one settings object. The block ends before the model is
        // made, so the entries are written and the object is released by the time the model reads
        // them.
        auto defaults = std::shared_ptr<QSettings>(TolmSettings::openStandard().release());
        ImportLedger(defaults).save(PendingImport{.accountID = 5, .paths = {"/mail/a.mbox"}, .totalBytes = 100});
        RestorePlan plan;
        plan.accountID = 7;
        RestoreLedger(defaults).save(plan);
        defaults->sync();
    }
    AppModel &model = modelHere();
    // The sets are compared whole: the import of 5 must not show up among the restores, nor the
    // restore of 7 among the imports.
    EXPECT_EQ(model.pendingImports(), std::set<std::int64_t>{5});
    EXPECT_EQ(model.pendingRestores(), std::set<std::int64_t>{7});
    EXPECT_TRUE(model.hasPendingImport(5));
    EXPECT_TRUE(model.hasPendingRestore(7));

    ImportModel *pending = model.pendingImportModel(5);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->phaseKind(), ImportModel::PhaseKind::interrupted);
    EXPECT_EQ(pending->accountID(), std::optional<std::int64_t>(5));
    // Account 6 has no ledger entry, so there is no import to show for it.
    EXPECT_EQ(model.pendingImportModel(6), nullptr);
}

// --- Verification ------------------------------------------------------------

// The engine of this process, with the verification's start and the status
// the model reads scripted; every other command reaches the real engine.
class ScriptedVerify : public EngineTransport {
public:
    // A verify request is counted and answered with job 77 of account 5, whatever account it
    // names. Status then lists that job as running until end() replaces it.
    EngineResponse perform(const EngineRequest &request) override
    {
        if (request.cmd == EngineRequest::Command::verify) {
            ++verifies;
            return EngineResponse::ok(SecretText(R"({"job_id":77,"account_id":5})"));
        }
        if (request.cmd == EngineRequest::Command::status) {
            std::lock_guard lock(mutex);
            const std::string job = ended ? final : std::string(R"({"job_id":77,"kind":"verify","account_id":5,)"
                                                                R"("state":"running","started_at":"2025-01-01T00:00:00Z"})");
            const std::string jobs = job.empty() ? "[]" : "[" + job + "]";
            return EngineResponse::ok(SecretText(R"({"initialized":true,"version":"1","sqlite_version":"3",)"
                                                 R"("busy":false,"jobs":)" +
                                                 jobs + "}"));
        }
        // The lock belongs to the status branch alone, so a long command in the real engine does
        // not hold up end() or a status request.
        return m_engine.perform(request);
    }

    // The job as the status lists it once ended ("" for no job at all).
    void end(std::string job)
    {
        // Both fields change under the lock that status takes, so a poll sees either the running
        // job or the complete ending, not ended with the text still unset.
        std::lock_guard lock(mutex);
        final = std::move(job);
        ended = true;
    }

    // Atomic because the test reads it without the mutex while requests may be arriving on another
    // thread.
    std::atomic<int> verifies{0};

private:
    std::mutex mutex;
    bool ended = false;
    std::string final;
    LocalEngine m_engine;
};

// The ids must stay those of the scripted verify reply, 77 and 5. The argument carries the state
// and any result or error, without a leading comma or closing brace.
std::string endedJob(const std::string &rest)
{
    return R"({"job_id":77,"kind":"verify","account_id":5,"started_at":"2025-01-01T00:00:00Z",)" + rest + "}";
}

TEST_F(AppModelImport, AVerificationTellsWhatItFoundInTheInterfaceLanguageAndNeverCallsACutShortCheckComplete)
{
    // The job is what status lists after end(). Notice and error are compared exactly, and an
    // empty one means the model must show nothing there.
    struct Case {
        const char *name;
        const char *language;
        std::string job;
        QString notice;
        QString error;
    };
    // 1234 is large enough to show digit grouping: 1,234 in the English text and 1.234 in the
    // Spanish one.
    const std::string differences =
        endedJob(R"("state":"finished","result":{"account_id":5,"discrepancies":1234,"consistent":false,"aborted":false})");
    // A count of one needs the singular form, "1 difference".
    const std::string single =
        endedJob(R"("state":"finished","result":{"account_id":5,"discrepancies":1,"consistent":false,"aborted":false})");
    // The report says consistent with 0 discrepancies, yet aborted is true. A model that looked at
    // consistent alone would call this mail complete.
    const std::string aborted =
        endedJob(R"("state":"finished","result":{"account_id":5,"discrepancies":0,"consistent":true,"aborted":true})");
    const std::vector<Case> cases = {
        {"consistent", "en",
         endedJob(R"("state":"finished","result":{"account_id":5,"discrepancies":0,"consistent":true,"aborted":false})"),
         QStringLiteral("The saved mail of “Work” is complete and readable."), QString()},
        {"differences", "en", differences,
         QStringLiteral("Tolm found 1,234 differences between what it recorded and the saved mail of “Work”. Export "
                        "the logs and contact Tolm support."),
         QString()},
        {"one difference", "en", single,
         QStringLiteral("Tolm found 1 difference between what it recorded and the saved mail of “Work”. Export the "
                        "logs and contact Tolm support."),
         QString()},
        {"aborted", "en", aborted, QStringLiteral("The check of “Work” did not finish."), QString()},
        {"failed", "en", endedJob(R"("state":"failed","error":{"code":5,"message":"server said no"})"), QString(),
         QStringLiteral("server said no")},
        {"cancelled", "en", endedJob(R"("state":"cancelled")"), QString(), QString()},
        {"vanished", "en", std::string(), QString(), QStringLiteral("the job ended without a report")},
        // The model's own catalogue, with Spanish digit grouping.
        {"differences in Spanish", "es", differences,
         QStringLiteral("Tolm encontró 1.234 diferencias entre lo que registró y el correo guardado de «Work». "
                        "Exporta los registros y contacta con el soporte de Tolm."),
         QString()},
        {"aborted in Spanish", "es", aborted, QStringLiteral("La comprobación de «Work» no terminó."), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString language = QString::fromLatin1(c.language);
        // The default locale supplies the digit grouping and the catalogue the words, so both are
        // switched before the model of this case is made.
        QLocale::setDefault(QLocale(language == QLatin1String("es") ? QLocale::Spanish : QLocale::English,
                                    language == QLatin1String("es") ? QLocale::Spain : QLocale::UnitedStates));
        ASSERT_GT(installTranslations(language), 0);
        // Shared with the supervisor, so the test can still end the job while the model is
        // polling.
        auto engine = std::make_shared<ScriptedVerify>();
        AppModel::Options opts = options();
        opts.agentSocket = "";
        // With a poll every 20 ms, the 100 ms wait below leaves time for several polls that find
        // the job running.
        opts.timing.verifyPoll = 20ms;
        JobSupervisor::Options supervision;
        supervision.scopedBookmarks = true;
        supervision.engine = engine;
        // A callback that does nothing differs from none at all: without one, the supervisor hands
        // finished backups to the notifications.
        supervision.finishedBackups = [](const std::vector<EngineStatus::Job> &, bool) {};
        opts.supervisor = std::make_shared<JobSupervisor>(std::move(supervision));
        // The model is not started; verify() is handed the account record directly. Assigning the
        // new model destroys that of the previous case, so no notice or error carries over.
        AppModel &model = makeModel(opts);

        // Id 5 matches the scripted job, and the label is the name quoted in the expected texts.
        AccountRecord work;
        work.id = 5;
        work.label = "Work";
        AccountRecord other = work;
        other.id = 6;
        QFuture<void> done = model.verify(work);
        // Read without any wait: verify() must mark the account before it returns, or a second
        // call could slip in.
        EXPECT_EQ(model.verifying(), std::optional<std::int64_t>(5));
        // One check at a time, whatever the account.
        EXPECT_TRUE(model.verify(other).isFinished());
        EXPECT_EQ(model.verifying(), std::optional<std::int64_t>(5));
        // The request reaches the engine some time after verify() returns, so the count is waited
        // for.
        ASSERT_TRUE(waitFor([&] { return engine->verifies == 1; }));
        QTest::qWait(100);
        EXPECT_FALSE(done.isFinished()) << "the job still runs";

        engine->end(c.job);
        await(done);
        EXPECT_EQ(model.verifying(), std::nullopt);
        EXPECT_EQ(model.notice(), c.notice);
        EXPECT_EQ(model.errorMessage(), c.error);
        // Still one: the refused check of account 6 did not reach the engine later either.
        EXPECT_EQ(engine->verifies, 1);
    }
    // The translations and the default locale belong to the whole process, so the Spanish of the
    // last case would otherwise reach later tests.
    installTranslations(QStringLiteral("en"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Verification with nothing scripted, on mail fetched from Dovecot, which is why it builds on the
// mail fixture.
class AppModelVerify : public AppModelMailTest {};

TEST_F(AppModelVerify, TheSavedMailOfABackedUpAccountIsCompleteAndReadable)
{
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 3);
    await(model.backUpNow(account));
    // The end of backUpNow()'s future is not taken as the end of the backup. The overview must say
    // "ok" and the engine must be idle before the check starts.
    ASSERT_TRUE(waitFor([&] { return backedUp(model, account); }, 60s));
    ASSERT_TRUE(waitFor([&] { return !model.engineBusy(); }));

    await(model.verify(account));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_EQ(model.notice(), QStringLiteral("The saved mail of “Work” is complete and readable."));
    EXPECT_EQ(model.verifying(), std::nullopt);
    // Both checks end in the same sentence, so the first notice is cleared to make sure the text
    // found below comes from the second.
    model.dismissNotice();
    EXPECT_EQ(model.notice(), QString());

    // Once it ended, another check can start.
    await(model.verify(account));
    EXPECT_EQ(model.notice(), QStringLiteral("The saved mail of “Work” is complete and readable."));
}

} // namespace
} // namespace tolm::test
