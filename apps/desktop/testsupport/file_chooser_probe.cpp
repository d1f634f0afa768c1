// A program for the file chooser's tests: it chooses the file dialogs as
// Tolm does (the portal where one answers), opens the program's Save dialog
// offering "key.txt" and prints "portal" or "fallback", then "chosen <url>"
// when the dialog is accepted (exit 0) or "rejected" (exit 2). Its argument
// is the interface language ("en" when none).
#include "file_chooser_portal.h"

#include "services/translations.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

int main(int argc, char *argv[])
{
    const bool portal = tolm::FileChooserPortal::useWhenPresent();
    QApplication application(argc, argv);
    tolm::FileChooserPortal::forgetEnvironment();
    const QStringList arguments = QCoreApplication::arguments();
    tolm::installTranslations(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("en"), {QStringLiteral("qtbase")});
    std::printf("%s\n", portal ? "portal" : "fallback");
    std::fflush(stdout);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(R"(
import QtQuick
import Tolm
Window {
    // A dialog needs a shown window to belong to.
    visible: true
    SaveFileDialog {
        id: dialog
        title: "Save the recovery key"
        onAccepted: { console.info("chosen " + selectedFile); Qt.exit(0) }
        onRejected: { console.info("rejected"); Qt.exit(2) }
    }
    Timer { interval: 1; running: true; onTriggered: dialog.openFor("key.txt") }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QApplication::exec();
}
