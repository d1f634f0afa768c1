// QmlWarnings: the lines Qt's QML engine writes about a fault in a view (a
// ReferenceError or TypeError, an assignment to a property that does not
// exist or of a value of the wrong type, a binding loop, a component that
// fails to load), caught so that a test run fails on them.
//
// The Qt Quick tests keep them always; the program keeps them only when the
// environment switch TOLM_QML_WARNINGS_FATAL is "1" (set by the acceptance
// scenario, never by the program itself): it then writes each such line to
// stderr once more as "qml-warning: <text>" and ends with exit status 3
// instead of 0 when it saw any.
//
// Threads: any thread may log; the kept lines sit behind a mutex.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QQmlEngine;

namespace tolm {

class QmlWarnings {
public:
    // The environment switch, and the exit status of a run that saw a warning.
    static constexpr const char *environmentSwitch = "TOLM_QML_WARNINGS_FATAL";
    static constexpr int failedStatus = 3;
    // The prefix of the extra stderr line of each warning.
    static constexpr const char *linePrefix = "qml-warning: ";

    // The switch is set to "1".
    static bool requestedByEnvironment();

    // Whether a log message is a QML warning: a warning or worse that the
    // QML engine wrote about a place in a QML or JavaScript file (its text
    // starts with that place, as "qrc:/…/Page.qml:12:5: …"), a message of
    // the category "qml" (console.warn and console.error), or one
    // of the engine's failures that name no place (a component that cannot
    // be made or loaded, a binding loop, an assignment that fails, a
    // ReferenceError or TypeError).
    static bool isQmlWarning(QtMsgType type, const char *category, const QString &text);

    // Puts a message handler in front of the present one: every message
    // goes on to it, and QML warnings are kept (and, with `echo`, written
    // once more to stderr with the prefix). Called again, it puts itself in
    // front of a handler installed since (a test framework's) and leaves
    // things as they are while it is in front.
    static void install(bool echo);
    // Keeps the warnings the engine reports through its own signal too (a
    // test framework's message handler may stand in front of ours); each
    // new one also goes to `reported`.
    static void watch(QQmlEngine &engine, std::function<void(const QString &)> reported = {});
    // Keeps a warning found another way.
    static void keep(const QString &text);
    // The next warning that matches `pattern` (a regular expression) is
    // expected: a test that shows a fault on purpose is not failed by it.
    static void expect(const QString &pattern);

    // The warnings kept so far, in order, each once.
    static QStringList seen();
    // `status`, or failedStatus when it is 0 and a warning was kept.
    static int exitStatus(int status);
};

} // namespace tolm
