/*
 * Finds the time at which a window first swaps a frame showing a wanted state, by passing it
 * through three flags. The GUI thread sets the first before a frame, the render thread sets the
 * second when it synchronises the scene, and the next swap reports. Flags are set and never
 * cleared, so the state is not asked for again once it has been seen; they are atomic because both
 * threads use them.
 */
#include "main_frame_report.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace tolm {

MainFrameReport::MainFrameReport(QQuickWindow *window, Ready ready, Report report) : QObject(window)
{
    // afterAnimating comes on the GUI thread before the frame's scene is
    // synchronised; beforeSynchronizing on the render thread while the GUI
    // thread waits, so a frame synchronised after `ready` holds that state.
    connect(window, &QQuickWindow::afterAnimating, this, [this, ready = std::move(ready)] {
        if (!m_ready.load() && ready())
            m_ready = true;
    });
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            if (m_ready.load())
                m_synced = true;
        },
        Qt::DirectConnection);
    // The direct connection keeps this on the emitting thread; a queued call would read the clock
    // late.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, report = std::move(report)] {
            // The exchange returns the old value, so later swaps see true and report nothing.
            if (m_synced.load() && !m_reported.exchange(true))
                report(std::chrono::steady_clock::now());
        },
        Qt::DirectConnection);
}

void MainFrameReport::installIfAsked(QObject *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow || qEnvironmentVariableIsEmpty("TOLM_REPORT_MAIN_FRAME"))
        return;
    new MainFrameReport(
        quickWindow, [quickWindow] { return mainViewShown(quickWindow->contentItem()); },
        [](std::chrono::steady_clock::time_point at) {
            std::fprintf(stderr, "tolm: main view shown %.6f\n",
                         std::chrono::duration<double>(at.time_since_epoch()).count());
            std::fflush(stderr);
        });
}

bool MainFrameReport::mainViewShown(const QQuickItem *root)
{
    if (!root)
        return false;
    if (root->objectName() == QLatin1String("detailPage"))
        return root->isVisible() && root->property("item").value<QObject *>() != nullptr;
    const QList<QQuickItem *> children = root->childItems();
    for (const QQuickItem *child : children)
        if (mainViewShown(child))
            return true;
    return false;
}

} // namespace tolm
