// A QML test fixture: an application model over a home whose index file's
// pages are noise before the program starts, so its start fails on a
// damaged index.
#include "app_model.h"
#include "test_support.h"
#include "tests/app_model_test_options.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqml.h>

#include <filesystem>

namespace {

class DamagedIndex : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A model over its own home under `root` whose index file is damaged,
    // started: its start fails. Null when the file could not be written.
    Q_INVOKABLE QObject *makeModel(const QString &root)
    {
        const std::filesystem::path home(root.toStdString());
        tolm::test::usePrivateHome(home);
        if (!tolm::test::writeDamagedIndex(home / "data" / "tolm" / "data" / "store" / "index.sqlite"))
            return nullptr;
        auto *model = new tolm::AppModel(tolm::viewAppModelOptions());
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        model->start();
        if (!QTest::qWaitFor([model] { return model->startFailed(); }, 20000))
            qWarning("damaged index: the start did not fail");
        return model;
    }
};

void registerDamagedIndex()
{
    qmlRegisterType<DamagedIndex>("TolmTest", 1, 0, "DamagedIndex");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerDamagedIndex)

#include "quick_damaged_index.moc"
