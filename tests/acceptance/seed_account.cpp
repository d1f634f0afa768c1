// Gives the acceptance session an existing archive, made through the
// application model on the session's XDG folders before the program starts:
//
//   tolm_acceptance_seed LABEL [--imap USER PASSWORD ADDRESS] [--folder PATH] [--s3 ENDPOINT NAME]
//
// always a small mbox file imported into a new offline account LABEL; with
// --imap an account of the test Dovecot (TOLM_TEST_IMAP_HOST/PORT) named
// ADDRESS, backed up once; with --folder a folder destination at PATH, with
// --s3 an encrypted S3 destination NAME at ENDPOINT (the TOLM_TEST_S3_*
// bucket and keys), both routed to the IMAP account, whose first backup
// then uploads to them. Prints one "kind id" line for each thing made
// ("offline", "imap", "folder", "s3") and exits 1 when anything fails.
#include "app_model.h"

#include "encryption/recovery_key_flow.h"
#include "import/import_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

struct ImapAccount {
    std::string user;
    std::string password;
    std::string address;
};

struct Seed {
    QString label;
    std::optional<ImapAccount> imap;
    std::optional<std::string> folder;
    std::optional<std::pair<std::string, std::string>> s3;  // endpoint, name
};

std::optional<Seed> parse(const QStringList &arguments)
{
    Seed seed;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments[at];
        const auto take = [&](qsizetype count) -> std::optional<QStringList> {
            if (at + count >= arguments.size())
                return std::nullopt;
            QStringList values = arguments.mid(at + 1, count);
            at += count;
            return values;
        };
        if (argument == QLatin1String("--imap")) {
            const auto values = take(3);
            if (!values)
                return std::nullopt;
            seed.imap = ImapAccount{(*values)[0].toStdString(), (*values)[1].toStdString(), (*values)[2].toStdString()};
        } else if (argument == QLatin1String("--folder")) {
            const auto values = take(1);
            if (!values)
                return std::nullopt;
            seed.folder = values->front().toStdString();
        } else if (argument == QLatin1String("--s3")) {
            const auto values = take(2);
            if (!values)
                return std::nullopt;
            seed.s3 = std::pair((*values)[0].toStdString(), (*values)[1].toStdString());
        } else if (seed.label.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            seed.label = argument;
        } else {
            return std::nullopt;
        }
    }
    if (seed.label.isEmpty())
        seed.label = QStringLiteral("Letters");
    return seed;
}

int fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "seed: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}

template <typename T>
std::optional<T> await(QFuture<T> future, int seconds)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, seconds * 1000) || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

std::string environment(const char *name)
{
    return qEnvironmentVariable(name).toStdString();
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace std::chrono_literals;
    QGuiApplication application(argc, argv);
    const std::optional<Seed> seed = parse(application.arguments());
    if (!seed)
        return fail("usage: LABEL [--imap USER PASSWORD ADDRESS] [--folder PATH] [--s3 ENDPOINT NAME]");

    tolm::AppModel::Options options;
    options.agentSocket = std::string();
    options.agentInstalled = false;
    options.loginItem = tolm::AppModel::LoginItem{
        [] { return tolm::LoginItemStatus::notFound; }, [] { return std::expected<void, tolm::LoginItemError>(); },
        [] { return std::expected<void, tolm::LoginItemError>(); }};
    options.checkHealth = [](const tolm::HealthContext &, std::optional<tolm::Instant>, tolm::Instant) {};
    tolm::AppModel model(std::move(options));
    model.start();
    if (!QTest::qWaitFor([&] { return model.loaded(); }, 30000))
        return fail("the model did not load", model.errorMessage());

    const auto accountNamed = [&](const std::string &label) -> std::int64_t {
        for (const tolm::AccountRecord &record : model.dashboard().accounts)
            if (record.label == label)
                return record.id;
        return 0;
    };

    // The offline account, from a small mbox file.
    QTemporaryDir folder;
    QFile mbox(folder.filePath(QStringLiteral("letters.mbox")));
    if (!mbox.open(QIODevice::WriteOnly))
        return fail("cannot write the mbox file");
    mbox.write("From alice@example.com Mon Jan  6 09:00:00 2025\n"
               "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: Lunch plans\n"
               "Date: Mon, 06 Jan 2025 09:00:00 +0000\nMessage-ID: <lunch@example.com>\n\nNoon?\n\n");
    mbox.close();
    tolm::ImportModel *import = await(model.prepareImport({mbox.fileName().toStdString()}, std::nullopt), 60)
                                    .value_or(nullptr);
    if (!import)
        return fail("no import", model.errorMessage());
    import->setAccountNameText(seed->label);
    import->setOnlyOnThisComputer(true);
    import->start();
    if (!QTest::qWaitFor([&] { return import->phaseKind() == tolm::ImportModel::PhaseKind::finished; }, 120000))
        return fail("the import did not finish");
    model.importStarted();
    std::int64_t offline = 0;
    static_cast<void>(QTest::qWaitFor([&] { return (offline = accountNamed(seed->label.toStdString())) != 0; }, 30000));
    if (offline == 0)
        return fail("the imported account does not show");
    std::printf("offline %lld\n", static_cast<long long>(offline));

    // The destinations, routed to no account until the IMAP account is added.
    std::vector<std::int64_t> sinks;
    if (seed->folder) {
        const auto added = await(model.addFolderDestination(*seed->folder, false, std::vector<std::int64_t>()), 120);
        if (!added || !*added)
            return fail("the folder destination was not added", model.errorMessage());
        sinks.push_back((*added)->sink.sinkId);
        std::printf("folder %lld\n", static_cast<long long>(sinks.back()));
    }
    if (seed->s3) {
        // The key set first, its recovery key shown and typed back, as the
        // recovery-key sheet does before an encrypted destination is added.
        std::unique_ptr<tolm::RecoveryKeyFlow> keys(model.makeRecoveryKeyFlow());
        keys->start();
        using Step = tolm::RecoveryKeyFlow::Step;
        if (!QTest::qWaitFor([&] { return keys->step() == Step::show || keys->step() == Step::failed; }, 60000)
            || keys->step() != Step::show)
            return fail("no recovery key", keys->problemDetail());
        const QString secret = keys->secret();
        keys->continueToCheck();
        keys->setTyped(secret);
        keys->confirm();
        if (!QTest::qWaitFor([&] { return keys->step() == Step::confirmed; }, 60000))
            return fail("the recovery key was not confirmed", keys->problemDetail());
        tolm::SinkRequest::S3 s3;
        s3.label = seed->s3->second;
        s3.endpoint = seed->s3->first;
        s3.region = environment("TOLM_TEST_S3_REGION");
        s3.bucket = environment("TOLM_TEST_S3_BUCKET");
        s3.accessKeyId = environment("TOLM_TEST_S3_ACCESS_KEY");
        s3.secretAccessKey = tolm::SecretText(environment("TOLM_TEST_S3_SECRET_KEY"));
        s3.prefix = "crawl-" + std::to_string(QCoreApplication::applicationPid());
        s3.encrypt = true;
        const auto added = await(model.addS3Destination(tolm::SinkRequest(std::move(s3)), std::vector<std::int64_t>()), 120);
        if (!added || !*added)
            return fail("the S3 destination was not added", added && !*added ? QString::fromStdString(added->error().description()) : QString());
        sinks.push_back((*added)->sinkId);
        std::printf("s3 %lld\n", static_cast<long long>(sinks.back()));
    }

    // The IMAP account, backed up once to every destination.
    if (seed->imap) {
        tolm::AccountRequest request;
        request.provider = tolm::AccountRequest::Provider::imap;
        request.username = seed->imap->user;
        request.password = tolm::SecretText(seed->imap->password);
        request.label = seed->imap->address;
        request.host = environment("TOLM_TEST_IMAP_HOST");
        request.port = static_cast<std::uint16_t>(qEnvironmentVariableIntValue("TOLM_TEST_IMAP_PORT"));
        const auto added = await(model.addAccount(request), 120);
        if (!added || !*added)
            return fail("the IMAP account was not added", added && !*added ? QString::fromStdString(added->error().description()) : QString());
        const std::int64_t account = (*added)->accountId;
        tolm::SchedulePlan plan;
        plan.frequency = tolm::SchedulePlan::Frequency::daily();
        const auto started = await(model.finishSetup(account, plan, sinks), 120);
        if (!started || !*started)
            return fail("the first backup did not start", model.errorMessage());
        // Saved, then uploaded: the engine goes idle, with the account's copy
        // made, and stays idle for longer than the model's status reads apart.
        std::optional<std::chrono::steady_clock::time_point> idleSince;
        const bool settled = QTest::qWaitFor([&] {
            const auto record = model.account(account);
            const bool idle = record && record->lastCopy && !model.engineBusy() && !model.engineUploading();
            if (!idle)
                idleSince.reset();
            else if (!idleSince)
                idleSince = std::chrono::steady_clock::now();
            return idleSince && std::chrono::steady_clock::now() - *idleSince > 4s;
        }, 240000);
        if (!settled)
            return fail("the first backup did not end", model.errorMessage());
        std::printf("imap %lld\n", static_cast<long long>(account));
    }
    return 0;
}
