// A QML test fixture: an application model over a home whose archive holds
// a mailbox file but whose index file is gone, before the start or while
// the window runs.
#include "app_model.h"
#include "test_support.h"
#include "tests/app_model_test_options.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqml.h>

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path storeOf(const QString &root)
{
    return std::filesystem::path(root.toStdString()) / "data" / "tolm" / "data" / "store";
}

class MissingIndex : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A model over its own home under `root`, started. With `archiveFirst`
    // the archive holds a mailbox file and there is no index: the start
    // fails. Otherwise the start makes the index and the model loads.
    Q_INVOKABLE QObject *makeModel(const QString &root, bool archiveFirst)
    {
        tolm::test::usePrivateHome(std::filesystem::path(root.toStdString()));
        if (archiveFirst) {
            const auto mbox = storeOf(root) / "accounts" / "a-1" / "folders" / "inbox" / "2024" / "2024-03.mbox";
            std::filesystem::create_directories(mbox.parent_path());
            std::ofstream(mbox) << "From a@example.com Sat Mar  2 10:00:00 2024\nSubject: kept\n\nbody\n";
        }
        auto *model = new tolm::AppModel(tolm::viewAppModelOptions());
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        model->start();
        if (!QTest::qWaitFor([model] { return model->startFailed() || model->loaded(); }, 20000))
            qWarning("missing index: the start neither failed nor loaded");
        return model;
    }

    // The index file and its -wal and -shm are deleted (a cleaner, a sync tool).
    Q_INVOKABLE void removeIndex(const QString &root)
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(storeOf(root).string() + "/index.sqlite" + suffix);
    }

    Q_INVOKABLE bool indexExists(const QString &root)
    {
        return std::filesystem::exists(storeOf(root) / "index.sqlite");
    }
};

void registerMissingIndex()
{
    qmlRegisterType<MissingIndex>("TolmTest", 1, 0, "MissingIndex");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerMissingIndex)

#include "quick_missing_index.moc"
