// Runs the event loop until `done()` holds or `ms` milliseconds have passed;
// false when time ran out. Events are taken as they come (a slice of 5 ms at
// a time), so `done` is asked often even while nothing arrives.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace tolm::bench {

template <typename Done>
bool waitFor(Done done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace tolm::bench
