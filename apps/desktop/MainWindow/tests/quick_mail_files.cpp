// A QML test fixture: writes a small mbox file (two letters) for the main
// window's tests to import through the real engine, and reads back a file
// the window wrote.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QUrl>
#include <QtQml/qqml.h>

namespace {

class MailFiles : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // <dir>/<name>.mbox with `count` more letters after the two; returns its
    // file URL ("" when it could not be written).
    Q_INVOKABLE QString writeMbox(const QString &dir, const QString &name, int count = 0) const
    {
        QFile file(QDir(dir).filePath(name + QStringLiteral(".mbox")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("From alice@example.com Mon Jan  6 09:00:00 2025\n"
                   "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: Lunch plans\n"
                   "Date: Mon, 06 Jan 2025 09:00:00 +0000\nMessage-ID: <lunch@example.com>\n\nNoon?\n\n"
                   "From carol@example.com Tue Jan  7 10:00:00 2025\n"
                   "From: Carol <carol@example.com>\nTo: bob@example.com\nSubject: Quarterly report\n"
                   "Date: Tue, 07 Jan 2025 10:00:00 +0000\nMessage-ID: <report@example.com>\n\nAttached.\n\n");
        for (int letter = 0; letter < count; ++letter)
            file.write(QStringLiteral("From dave@example.com Wed Jan  8 10:00:00 2025\n"
                                      "From: Dave <dave@example.com>\nTo: bob@example.com\nSubject: Note %1\n"
                                      "Date: Wed, 08 Jan 2025 10:00:00 +0000\nMessage-ID: <note-%1@example.com>\n\n%2\n\n")
                           .arg(letter)
                           .arg(QString(200, QLatin1Char('x')))
                           .toUtf8());
        return QUrl::fromLocalFile(file.fileName()).toString();
    }

    // The text of the file at `path` ("" when it cannot be read).
    Q_INVOKABLE QString readText(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

void registerMailFiles()
{
    qmlRegisterType<MailFiles>("TolmTest", 1, 0, "MailFiles");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerMailFiles)

#include "quick_mail_files.moc"
