// whenFinished: runs `done` with a future's result on the GUI thread, later
// (never inside the call), and only while `context` lives: the watcher is a
// child of `context`, so a context destroyed first takes the call with it.
// (A QFuture continuation with a context object runs at once when the
// future has already finished, and Qt 6.4 asserts when its context is gone
// before the future ends.)
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace tolm {

template <typename T, typename Done>
void whenFinished(const QFuture<T> &future, QObject *context, Done &&done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::forward<Done>(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(future);
}

} // namespace tolm
