// What the Qt Quick tests of the views need from C++: screenshots of an
// item in light and dark, English and Spanish, under the build folder.
#pragma once

#include "app_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QQmlEngine;
class QQuickItem;
class QTcpServer;

namespace tolm {

class TestSupport : public QObject {
    Q_OBJECT
public:
    explicit TestSupport(QQmlEngine *engine);

    // Switches the interface language ("en", "es") and re-translates.
    Q_INVOKABLE int setLanguage(const QString &language);
    // Switches the theme's dark palette on or off.
    Q_INVOKABLE void setDark(bool dark);
    // Saves <dir>/<name>-<light|dark>-<en|es>.png of the item in all four
    // looks and returns the paths; the look is restored afterwards. Throws
    // (failing the test) instead when a control under the item lacks an
    // accessible name or an objectName (unnamedControls).
    Q_INVOKABLE QStringList shots(QQuickItem *item, const QString &name);
    // Saves one picture of the item as it is now.
    Q_INVOKABLE QString shot(QQuickItem *item, const QString &name);

    // What an accessibility client sees of the item and its descendants:
    // one {role, name, value, text, password, checked} per element that is not hidden, depth first. Roles are the
    // QAccessible::Role names ("CheckBox", "Button", "StaticText", ...).
    Q_INVOKABLE QVariantList accessibleTree(QQuickItem *item);
    // The controls under the item (buttons, check boxes, fields, combo
    // boxes, list items, menu items, links, tabs, sliders, spin boxes) that
    // lack an accessible name or an objectName, one line each; empty when
    // every control has both.
    Q_INVOKABLE QStringList unnamedControls(QQuickItem *item);

    // The first item named `name` in the visual tree under `item`, itself
    // included (depth first through `children`, then `contentChildren`, so
    // the delegates of views and repeaters and a control's content too);
    // null when there is none.
    Q_INVOKABLE static QQuickItem *findItem(QQuickItem *item, const QString &name);

    // The number of a setup problem by its name ("unknown", "badKeys"), as
    // the views take it; -1 for a name that is none.
    Q_INVOKABLE static int setupProblem(const QString &name);

    // A server on 127.0.0.1 that counts the connections made to it (a
    // stand-in for a remote image); returns its port.
    Q_INVOKABLE int startBeacon();
    Q_INVOKABLE int beaconHits() const { return m_beaconHits; }

    // The next QML warning that matches `pattern` (a regular expression) is
    // expected and does not fail the run (a test that shows a fault on
    // purpose).
    Q_INVOKABLE void expectQmlWarning(const QString &pattern);

    // A new empty folder for one test, removed when the program ends.
    Q_INVOKABLE QString makeTempDir();
    // An application model over its own home under `root` (data, settings
    // and runtime folders through the XDG variables), the in-process engine
    // (no agent, login item missing), short intervals; started, and owned by
    // the caller (JavaScript). Null when it did not start within 20 s.
    Q_INVOKABLE QObject *makeAppModel(const QString &root);
    // The same with the agent installed, in this test's session, which has
    // no user service manager: background backups missing for the session.
    Q_INVOKABLE QObject *makeAppModelWithoutServiceManager(const QString &root);
    // Adds a folder destination at `path` (made as needed; not encrypted,
    // for no account) and waits until the library lists it; false on
    // failure.
    Q_INVOKABLE bool addFolderDestination(QObject *appModel, const QString &path);

private:
    QQmlEngine *m_engine;
    QTcpServer *m_beacon = nullptr;
    int m_beaconHits = 0;
};

// The options of makeAppModel's model for a home set up already: the
// in-process engine, the program's words for problems, short intervals.
AppModel::Options viewAppModelOptions();

// The application model of `options`, owned by the QML engine, started;
// null when it has not started within 20 s.
QObject *startedAppModel(AppModel::Options options);

} // namespace tolm
