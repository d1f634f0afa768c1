// A start-up measurement point: when the environment variable
// TOLM_REPORT_MAIN_FRAME is set, the program writes one line to standard
// error once the first frame showing the main view with its page has been
// swapped to the screen:
//
//   tolm: main view shown <seconds of the monotonic clock>
//
// (std::chrono::steady_clock, CLOCK_MONOTONIC on Linux, so a process that
// started the program can subtract its own reading). Nothing is watched
// without the variable.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>

class QQuickItem;
class QQuickWindow;

namespace tolm {

class MainFrameReport : public QObject {
public:
    using Ready = std::function<bool()>;
    using Report = std::function<void(std::chrono::steady_clock::time_point)>;

    // Calls `report` once, on the render thread, when the first frame whose
    // scene was synchronised after `ready()` (asked on the GUI thread before
    // each frame) returned true has been swapped.
    MainFrameReport(QQuickWindow *window, Ready ready, Report report);

    // The program's report: on `window` when TOLM_REPORT_MAIN_FRAME is set
    // (the report is then a child of the window), else nothing.
    static void installIfAsked(QObject *window);

    // Whether the item tree under `root` shows the main view's page: an
    // item named "detailPage" (the page's Loader), visible, whose `item` is
    // set.
    static bool mainViewShown(const QQuickItem *root);

private:
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_synced{false};
    std::atomic<bool> m_reported{false};
};

} // namespace tolm
