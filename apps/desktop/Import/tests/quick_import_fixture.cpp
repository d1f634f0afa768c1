// Files for the import sheet's Qt Quick tests: mailbox files written under
// a folder (made as needed). Registered in TolmTest as ImportFixture.
#include "app_model.h"

#include <QCoreApplication>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QtQml/qqml.h>

namespace tolm {

class ImportFixture : public QObject {
    Q_OBJECT
public:
    explicit ImportFixture(QObject *parent = nullptr) : QObject(parent) {}

    // Writes `text` (UTF-8) to `path`, making its folder; false on failure.
    Q_INVOKABLE bool writeFile(const QString &path, const QString &text)
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(text.toUtf8()) >= 0;
    }

    // Adds a folder destination (not encrypted, for no account) and waits
    // until the library lists it; false on failure.
    Q_INVOKABLE bool addFolderDestination(QObject *appModel, const QString &path)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!app || !QDir().mkpath(path)) {
            qWarning("no folder %s", qPrintable(path));
            return false;
        }
        const std::size_t before = app->library().size();
        QFuture<FolderDestinationResult> added =
            app->addFolderDestination(path.toStdString(), false, std::nullopt);
        if (!QTest::qWaitFor([&] { return added.isFinished(); }, 30000))
            return false;
        if (!added.result()) {
            qWarning("folder destination not added");
            return false;
        }
        if (QTest::qWaitFor([&] { return app->library().size() > before; }, 20000))
            return true;
        qWarning("the library still lists %d destinations", int(app->library().size()));
        return false;
    }
};

} // namespace tolm

static void registerImportFixture()
{
    qmlRegisterType<tolm::ImportFixture>("TolmTest", 1, 0, "ImportFixture");
}
Q_COREAPP_STARTUP_FUNCTION(registerImportFixture)

#include "quick_import_fixture.moc"
