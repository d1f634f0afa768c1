// RelaunchRequest: how a view asks the program to start again (the
// Language tab's "Relaunch Now"). The view only asks; the program's main
// connects to `requested`, ends this instance in its orderly way, gives up
// its single-instance bus name, and then starts the new instance with
// startNewInstance(), so that the new one does not hand itself over to the
// old one and exit.
//
// Threads: the GUI thread.
#pragma once

#include <QObject>
#include <QStringList>

namespace tolm {

class RelaunchRequest : public QObject {
    Q_OBJECT

public:
    // The one instance of the process.
    static RelaunchRequest &instance();

    // Emits `requested` (also when nothing is connected: then nothing happens).
    void request();
    int count() const { return m_count; }

    // Starts this program again, detached, with the same program path and
    // the given arguments (no shell). False when it could not be started.
    static bool startNewInstance(const QStringList &arguments = {});

signals:
    void requested();

private:
    RelaunchRequest() = default;
    int m_count = 0;
};

} // namespace tolm
