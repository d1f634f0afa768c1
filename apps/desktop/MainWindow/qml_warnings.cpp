// The QML warnings of a run: what counts as one, and where they are kept.
#include "qml_warnings.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>
#include <QSet>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace tolm {

namespace {

struct Kept {
    std::mutex mutex;
    QStringList lines;
    QSet<QString> known;
    QList<QRegularExpression> expected;
    QtMessageHandler previous = nullptr;
    bool echo = false;
};

Kept &kept()
{
    static Kept instance;
    return instance;
}

// Adds the line; true when it was not kept before.
bool remember(const QString &text)
{
    Kept &state = kept();
    const std::lock_guard lock(state.mutex);
    if (state.known.contains(text))
        return false;
    for (qsizetype i = 0; i < state.expected.size(); ++i) {
        if (state.expected.at(i).match(text).hasMatch()) {
            // Known from now on (it may reach both the engine's report and
            // the message handler), but not kept.
            state.expected.removeAt(i);
            state.known.insert(text);
            return false;
        }
    }
    state.known.insert(text);
    state.lines << text;
    return true;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Kept &state = kept();
    QtMessageHandler previous = nullptr;
    bool echo = false;
    {
        const std::lock_guard lock(state.mutex);
        previous = state.previous;
        echo = state.echo;
    }
    // A handler behind this one that hands messages back here (a test
    // framework's, once it stops logging) ends the chain: the message is
    // written as Qt's own handler writes it.
    static thread_local bool passing = false;
    if (passing || !previous) {
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    } else {
        passing = true;
        previous(type, context, text);
        passing = false;
    }
    if (!QmlWarnings::isQmlWarning(type, context.category, text))
        return;
    if (remember(text) && echo) {
        const QByteArray line = QmlWarnings::linePrefix + text.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
}

} // namespace

bool QmlWarnings::requestedByEnvironment()
{
    return qEnvironmentVariable(environmentSwitch) == QLatin1String("1");
}

bool QmlWarnings::isQmlWarning(QtMsgType type, const char *category, const QString &text)
{
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return false;
    // console.warn and console.error of the views. ("js" is a web page's
    // console in the preview, not the views'.)
    if (category && std::strcmp(category, "qml") == 0)
        return true;
    // The engine's own form: the file (qrc:, file: or a path), its line and
    // column, then the message. "<Unknown File>" stands for no file.
    static const QRegularExpression place(QStringLiteral(
        R"(^(?:(?:qrc:|file:|/)\S*\.(?:qml|js|mjs)|<Unknown File>)(?::-?\d+){0,2}: )"));
    if (place.match(text).hasMatch())
        return true;
    static const QRegularExpression failure(QStringLiteral(
        R"(QQmlApplicationEngine failed to load component|QQmlComponent: |Binding loop detected|)"
        R"(Cannot assign to non-existent property|Unable to assign|ReferenceError: |TypeError: )"));
    return failure.match(text).hasMatch();
}

void QmlWarnings::install(bool echo)
{
    Kept &state = kept();
    const std::lock_guard lock(state.mutex);
    state.echo = echo;
    const QtMessageHandler current = qInstallMessageHandler(&handle);
    if (current != &handle)
        state.previous = current;
}

void QmlWarnings::watch(QQmlEngine &engine, std::function<void(const QString &)> reported)
{
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [reported](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings) {
            // The signal carries the engine's information and debug lines too.
            const QtMsgType type = warning.messageType();
            if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
                continue;
            const QString text = warning.toString();
            if (remember(text) && reported)
                reported(text);
        }
    });
}

void QmlWarnings::keep(const QString &text)
{
    remember(text);
}

void QmlWarnings::expect(const QString &pattern)
{
    Kept &state = kept();
    const std::lock_guard lock(state.mutex);
    state.expected << QRegularExpression(pattern);
}

QStringList QmlWarnings::seen()
{
    Kept &state = kept();
    const std::lock_guard lock(state.mutex);
    return state.lines;
}

int QmlWarnings::exitStatus(int status)
{
    return status == 0 && !seen().isEmpty() ? failedStatus : status;
}

} // namespace tolm
