// What counts as a QML warning, and that a real engine's warnings are kept
// once each: the gate that fails the view tests and (with its switch) the
// acceptance run of the program.
#include "qml_warnings.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tolm::test {
namespace {

TEST(QmlWarnings, TellsTheEnginesFaultsFromOtherLines)
{
    const struct {
        QtMsgType type;
        const char *category;
        const char *text;
        bool warning;
    } cases[] = {
        {QtWarningMsg, "default", "qrc:/qt/qml/Tolm/Dashboard/OverviewView.qml:154: ReferenceError: id is not defined",
         true},
        {QtWarningMsg, "default", "qrc:/qt/qml/Tolm/MainWindow/MainWindow.qml:141:5: QML WindowDialog: Binding loop "
                                  "detected for property \"implicitHeight\"", true},
        {QtWarningMsg, "default", "file:///tmp/tst_x.qml:3: TypeError: Cannot read property 'x' of null", true},
        {QtWarningMsg, "default", "qrc:/qt/qml/Tolm/Restore/RestoreView.qml:578:17: Unable to assign [undefined] to "
                                  "QString", true},
        {QtWarningMsg, "default", "<Unknown File>: Cannot assign to non-existent property \"appModel\"", true},
        {QtWarningMsg, "default", "QQmlApplicationEngine failed to load component", true},
        {QtWarningMsg, "default", "QQmlComponent: Component is not ready", true},
        {QtCriticalMsg, "qml", "could not open a window", true},
        // A web page's console (the preview's) is not the views'.
        {QtCriticalMsg, "js", "Refused to load the image 'http://127.0.0.1:1/x.png'", false},
        // The program's own log lines and Qt's other warnings are not QML's.
        {QtWarningMsg, "tolm.app", "the main window could not be loaded", false},
        {QtWarningMsg, "default", "QFont::setPointSizeF: Point size <= 0 (0.000000), must be greater than 0", false},
        {QtWarningMsg, "default", "qt.qpa.xcb: could not connect to display", false},
        // Below warnings nothing counts, QML's own lines included.
        {QtInfoMsg, "qml", "console.info from a view", false},
        {QtDebugMsg, "default", "qrc:/qt/qml/Tolm/X.qml:1: ReferenceError: y is not defined", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QmlWarnings::isQmlWarning(c.type, c.category, QString::fromUtf8(c.text)), c.warning) << c.text;
}

TEST(QmlWarnings, KeepsEachWarningOfAnEngineOnceAndFailsTheExitStatus)
{
    EXPECT_EQ(QmlWarnings::exitStatus(0), 0);
    QQmlEngine engine;
    QStringList reported;
    QmlWarnings::watch(engine, [&](const QString &text) { reported << text; });
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Item {\n"
                      "    width: height + 1\n"
                      "    height: width + 1\n"
                      "    property string name: missing.name\n"
                      "    Component.onCompleted: console.info('made')\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/test/Looping.qml")));
    const std::unique_ptr<QObject> made(component.create());
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    QTest::qWait(50);
    // The binding loop and the ReferenceError, not the information line.
    const QString all = reported.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Binding loop detected"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("ReferenceError: missing is not defined"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("made"))) << all.toStdString();
    EXPECT_EQ(QmlWarnings::seen(), reported);
    EXPECT_EQ(QmlWarnings::exitStatus(0), QmlWarnings::failedStatus);
    // A status that already tells of a failure stays.
    EXPECT_EQ(QmlWarnings::exitStatus(1), 1);

    // The same warnings again are kept once.
    const qsizetype kept = QmlWarnings::seen().size();
    const std::unique_ptr<QObject> again(component.create());
    QTest::qWait(50);
    EXPECT_EQ(QmlWarnings::seen().size(), kept);
}

} // namespace
} // namespace tolm::test
