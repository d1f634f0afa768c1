// A QML test fixture: an application model whose data folder lies on a
// small disk of its own (a tmpfs, root only) that is full before the
// program starts, and the room that comes back.
#include "app_model.h"
#include "bridge/tolm_core.h"
#include "test_support.h"
#include "tests/app_model_test_options.h"
#include "tmpfs_mount.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqml.h>

#include <memory>

#include <unistd.h>

namespace {

class FullDisk : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Mounting needs root.
    Q_INVOKABLE bool canMount() const { return ::geteuid() == 0; }

    // The engine of this process has started (for another test's data
    // folder): a start cannot meet the full disk then.
    Q_INVOKABLE bool engineStarted() const
    {
        const tolm::Result<tolm::EngineStatus> status = tolm::TolmCore::statusNow();
        return status && status->initialized;
    }

    // A model over its own home under `root` whose data disk (2 MiB) is
    // full, started: its start fails. Null when the disk could not be made.
    Q_INVOKABLE QObject *makeModel(const QString &root)
    {
        const std::filesystem::path home(root.toStdString());
        tolm::test::usePrivateHome(home);
        auto disk = tolm::test::TmpfsMount::mount(home / "data" / "tolm" / "data", 2u << 20);
        if (!disk) {
            qWarning("full disk: %s", disk.error().c_str());
            return nullptr;
        }
        if (!disk->fill())
            qWarning("full disk: it did not fill");
        m_disk = std::make_unique<tolm::test::TmpfsMount>(std::move(*disk));
        auto *model = new tolm::AppModel(tolm::viewAppModelOptions());
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        model->start();
        if (!QTest::qWaitFor([model] { return model->startFailed(); }, 20000))
            qWarning("full disk: the start did not fail");
        return model;
    }

    // Room again: the disk grows to 64 MiB.
    Q_INVOKABLE bool makeRoom() { return m_disk && m_disk->resize(64u << 20); }

private:
    std::unique_ptr<tolm::test::TmpfsMount> m_disk;
};

void registerFullDisk()
{
    qmlRegisterType<FullDisk>("TolmTest", 1, 0, "FullDisk");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerFullDisk)

#include "quick_full_disk.moc"
