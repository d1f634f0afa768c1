// Files for the import sheet's Qt Quick tests: mailbox files written under
// a folder (made as needed). Registered in TolmTest as ImportFixture.
#include <QCoreApplication>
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
};

} // namespace tolm

static void registerImportFixture()
{
    qmlRegisterType<tolm::ImportFixture>("TolmTest", 1, 0, "ImportFixture");
}
Q_COREAPP_STARTUP_FUNCTION(registerImportFixture)

#include "quick_import_fixture.moc"
