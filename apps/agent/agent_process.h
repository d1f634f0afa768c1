// The agent's hold on its own process: the stop signals, the minute tick on
// the clock that keeps counting while the computer sleeps, and the one
// orderly way the agent ends.
//
// SIGTERM, SIGINT and SIGHUP are blocked in every thread (blockStopSignals,
// first thing in main, before any thread exists) and read from a signalfd on
// the main thread, so the service manager's SIGTERM is never lost and never
// ends the process before running backups are noted for resumption.
#pragma once

#include <QObject>

#include <chrono>

#include "agent_parts.h"

class QSocketNotifier;

namespace tolm {

// Blocks the stop signals in the calling thread; threads created afterwards
// inherit the mask.
void blockStopSignals();

// The stop signals, delivered on the thread that owns the object.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    bool isValid() const { return m_fd >= 0; }

signals:
    void received(int signal);

private:
    void drain();
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// A periodic tick on CLOCK_BOOTTIME: time spent asleep counts, so the first
// tick after the computer wakes comes at once when a period has passed.
class BootTicker : public QObject {
    Q_OBJECT
public:
    explicit BootTicker(std::chrono::milliseconds period, QObject *parent = nullptr);
    ~BootTicker() override;
    bool isValid() const { return m_fd >= 0; }

signals:
    void ticked();

private:
    void drain();
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// Notes the backups the engine runs for resumption after the next start,
// cancels the engine's job and waits for the engine to become idle (90 polls
// 50 ms apart), all on a thread of its own; waits for that at most
// `deadline`. True when it finished in time.
bool cancelAll(const AgentParts &parts, std::chrono::milliseconds deadline = std::chrono::seconds(5));

// The end of every orderly stop: SIGTERM back to its default action,
// unblocked and raised, so the process ends as terminated by it; exit status
// 1 should it survive.
[[noreturn]] void endBySigterm();

// The stop path: the message, cancelAll, endBySigterm.
[[noreturn]] void stopAgent(const AgentParts &parts, const char *message);

} // namespace tolm
