// Gives the acceptance session an existing archive: imports a small mbox
// file into a new offline account named by the first argument, through the
// application model on the session's XDG folders, and prints the account's
// id. Exits 1 when anything fails.
#include "app_model.h"

#include "import/import_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace std::chrono_literals;
    QGuiApplication application(argc, argv);
    const QString label = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Letters");

    tolm::AppModel::Options options;
    options.agentSocket = std::string();
    options.agentInstalled = false;
    options.loginItem = tolm::AppModel::LoginItem{
        [] { return tolm::LoginItemStatus::notFound; }, [] { return std::expected<void, tolm::LoginItemError>(); },
        [] { return std::expected<void, tolm::LoginItemError>(); }};
    options.checkHealth = [](const tolm::HealthContext &, std::optional<tolm::Instant>, tolm::Instant) {};
    tolm::AppModel model(std::move(options));
    model.start();
    if (!QTest::qWaitFor([&] { return model.loaded(); }, 30000)) {
        std::fprintf(stderr, "seed: the model did not load: %s\n", qPrintable(model.errorMessage()));
        return 1;
    }

    QTemporaryDir folder;
    QFile mbox(folder.filePath(QStringLiteral("letters.mbox")));
    if (!mbox.open(QIODevice::WriteOnly))
        return 1;
    mbox.write("From alice@example.com Mon Jan  6 09:00:00 2025\n"
               "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: Lunch plans\n"
               "Date: Mon, 06 Jan 2025 09:00:00 +0000\nMessage-ID: <lunch@example.com>\n\nNoon?\n\n");
    mbox.close();

    QFuture<tolm::ImportModel *> prepared = model.prepareImport({mbox.fileName().toStdString()}, std::nullopt);
    const bool prepareEnded = QTest::qWaitFor([&] { return prepared.isFinished(); }, 60000);
    tolm::ImportModel *import = prepareEnded ? prepared.result() : nullptr;
    if (!import) {
        std::fprintf(stderr, "seed: no import: %s\n", qPrintable(model.errorMessage()));
        return 1;
    }
    import->setAccountNameText(label);
    import->setOnlyOnThisComputer(true);
    import->start();
    if (!QTest::qWaitFor([&] { return import->phaseKind() == tolm::ImportModel::PhaseKind::finished; }, 120000))
        return 1;
    model.importStarted();
    std::int64_t id = 0;
    static_cast<void>(QTest::qWaitFor([&] {
        for (const tolm::AccountRecord &record : model.dashboard().accounts)
            if (QString::fromStdString(record.label) == label)
                id = record.id;
        return id != 0;
    }, 30000));
    if (id == 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(id));
    return 0;
}
