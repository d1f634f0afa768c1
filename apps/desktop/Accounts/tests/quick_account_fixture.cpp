// The account views' QML fixtures.
#include "quick_account_fixture.h"

#include "account_variants.h"
#include "account_view_values.h"

#include "accounts/account_actions.h"
#include "app_model.h"
#include "import/import_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QTest>
#include <QtQml/qqml.h>

namespace tolm {

namespace {

using namespace std::chrono_literals;

QByteArray letters(int count)
{
    QByteArray mbox;
    for (int i = 1; i <= count; ++i)
        mbox += QStringLiteral("From ann@example.org Fri Mar  8 12:10:00 2024\n"
                               "From: Ann <ann@example.org>\n"
                               "To: me@example.net\n"
                               "Subject: Letter %1\n"
                               "Date: Fri, 08 Mar 2024 12:%2:00 +0000\n"
                               "Message-ID: <letter%1@example.org>\n"
                               "\n"
                               "Hello number %1.\n\n")
                    .arg(i)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    return mbox;
}

template <typename T> T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 60000))
        return T{};
    return future.result();
}

const Instant kNow = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());

} // namespace

qint64 AccountFixture::importLetters(QObject *object, const QString &dir, int count, const QString &name)
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return -1;
    const QString path = QDir(dir).filePath(QStringLiteral("letters.mbox"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(letters(count)) < 0)
        return -1;
    file.close();
    ImportModel *import = await(model->prepareImport({path.toStdString()}, std::nullopt));
    if (!import)
        return -1;
    import->setAccountNameText(name);
    import->setOnlyOnThisComputer(true);
    import->start();
    if (!QTest::qWaitFor([import] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 60000))
        return -1;
    // The dashboard lists the new account once the index has been read again.
    qint64 id = -1;
    const bool listed = QTest::qWaitFor(
        [&] {
            for (const AccountRecord &record : model->dashboard().accounts)
                if (record.isOffline() && record.messages == count)
                    id = record.id;
            return id >= 0;
        },
        20000);
    return listed ? id : -1;
}

QVariantMap AccountFixture::sample(const QString &state) const
{
    AccountRecord record;
    record.id = 7;
    record.label = "Work";
    record.username = "me@example.org";
    record.provider = "imap";
    record.enabled = true;
    record.messages = 1234;
    record.bytes = 52'000'000;
    record.schedule = BackupSchedule::interval(360);
    AccountStatus status;
    status.state = AccountState::of(AccountState::Case::ok);
    status.lastCopy = kNow - 2h;
    status.next = NextBackup::at(kNow + 3h);
    bool busy = false;
    bool backingUp = false;
    AccountViewFacts facts;
    facts.started = true;
    facts.scheduled = true;

    if (state == QLatin1String("paused")) {
        record.enabled = false;
        status.state = AccountState::of(AccountState::Case::disabled);
        status.next = NextBackup::of(NextBackup::Case::disabled);
    } else if (state == QLatin1String("stopped")) {
        record.enabled = false;
        record.stoppedAt = kNow - 24h;
        status.state = AccountState::of(AccountState::Case::stopped);
        status.issues = {AccountIssue::of(AccountIssue::Type::wrongPassword), AccountIssue::foldersSkipped(2)};
    } else if (state == QLatin1String("deleting")) {
        record.deleteStartedAt = kNow - 1h;
        status.state = AccountState::of(AccountState::Case::deleting);
        busy = true;
    } else if (state == QLatin1String("imported") || state == QLatin1String("importedBusy")) {
        record.provider = "mbox";
        record.username.clear();
        status.state = AccountState::of(AccountState::Case::offline);
        busy = state == QLatin1String("importedBusy");
    } else if (state == QLatin1String("running")) {
        status.state = AccountState::running("fetch", 1200, 3000);
        busy = backingUp = true;
    } else if (state == QLatin1String("uploading")) {
        RunSinkRecord upload;
        upload.sinkID = 2;
        upload.label = "Backup disk";
        upload.kind = "local";
        upload.filesTotal = 40;
        upload.filesDone = 10;
        upload.bytesTotal = 4000;
        upload.bytesDone = 1000;
        record.currentUploads = {upload};
        status.state = AccountState::uploading(1000, 4000);
        busy = backingUp = true;
    } else if (state == QLatin1String("firstCopy")) {
        status.lastCopy.reset();
        status.firstCopy = FirstCopy{3, 5, FirstCopy::Limit::gmail, 400};
    } else if (state == QLatin1String("issues")) {
        record.provider = "gmail";
        status.state = AccountState::of(AccountState::Case::failed);
        status.issues = {AccountIssue::of(AccountIssue::Type::gmailAppPasswordNeeded),
                         AccountIssue::noRecentBackup(4, std::nullopt), AccountIssue::messagesQuarantined(1500),
                         AccountIssue::of(AccountIssue::Type::serverBusy)};
    } else if (state == QLatin1String("pending")) {
        facts.pendingImport = true;
        facts.pendingRestore = true;
    }
    const AccountActions available(record, busy, backingUp);
    const Calendar calendar = Calendar::system();
    return {{QStringLiteral("record"), toVariant(record)},
            {QStringLiteral("view"), viewMap(record, status, available, facts, kNow, calendar)},
            {QStringLiteral("available"), availableMap(available)}};
}

} // namespace tolm

namespace {

void registerAccountFixtures()
{
    qmlRegisterType<tolm::AccountFixture>("TolmTest", 1, 0, "AccountFixture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerAccountFixtures)
