// continueOn: what QFuture::then(context, f) promises, for a context that may
// end before the future does. The models of the views hand engine calls to
// the bridge's pool and take the replies on the GUI thread; a model (a sheet
// that closed, the application model at the program's end) can go while its
// call still runs, for minutes when a server stops answering. Qt 6.4's own
// continuation asserts that its context still exists when the future
// finishes (and without assertions posts to nobody); here the continuation
// belongs to its context and ends with it.
//
// Threads: call it on the context's thread; the handlers run there.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolm {

namespace detail {

// Calls `handler` with what `finished` holds: the future itself when the
// handler takes one, nothing for a future without a value, else a copy of
// its result (taking it out would leave the future without one).
template <typename T, typename Handler>
decltype(auto) callWithResult(Handler &handler, const QFuture<T> &finished)
{
    if constexpr (std::is_invocable_v<Handler &, QFuture<T>>)
        return std::invoke(handler, finished);
    else if constexpr (std::is_void_v<T>)
        return std::invoke(handler);
    else if constexpr (std::is_copy_constructible_v<T>)
        return std::invoke(handler, finished.result());
    else
        return std::invoke(handler, QFuture<T>(finished).takeResult());
}

template <typename T, typename Handler>
using ContinuationResult =
    std::decay_t<decltype(callWithResult<T>(std::declval<Handler &>(), std::declval<const QFuture<T> &>()))>;

// Ended without a value: cancelled, or finished by a promise that added none.
template <typename T>
bool endedWithoutValue(const QFuture<T> &finished)
{
    if constexpr (std::is_void_v<T>)
        return finished.isCanceled();
    else
        return finished.isCanceled() || finished.resultCount() == 0;
}

} // namespace detail

// Runs `onResult` on `context`'s thread once `future` finishes with a value,
// and returns a future of what it returns. When `future` ends without a
// value (cancelled), `onCanceled` runs instead, if given, and the returned
// future is cancelled. When `context` is gone first (or is null), neither
// runs and the returned future is cancelled.
template <typename T, typename OnResult, typename OnCanceled = std::nullptr_t>
auto continueOn(const QFuture<T> &future, QObject *context, OnResult onResult, OnCanceled onCanceled = nullptr)
    -> QFuture<detail::ContinuationResult<T, OnResult>>
{
    using R = detail::ContinuationResult<T, OnResult>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> continued = promise->future();
    promise->start();
    if (!context) {
        promise->future().cancel();
        promise->finish();
        return continued;
    }
    // The watcher is the context's child: the context's end takes it, its
    // connection and the handlers with it, and the promise they held cancels
    // the returned future as it goes.
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, promise, onResult = std::move(onResult), onCanceled = std::move(onCanceled)]() mutable {
                         // A handler may end the context, and the watcher with it:
                         // nothing below touches the watcher after the handlers.
                         watcher->deleteLater();
                         const QFuture<T> finished = watcher->future();
                         if (detail::endedWithoutValue(finished)) {
                             if constexpr (!std::is_same_v<OnCanceled, std::nullptr_t>)
                                 std::invoke(onCanceled);
                             promise->future().cancel();
                             promise->finish();
                             return;
                         }
                         if constexpr (std::is_void_v<R>)
                             detail::callWithResult<T>(onResult, finished);
                         else
                             promise->addResult(detail::callWithResult<T>(onResult, finished));
                         promise->finish();
                     });
    watcher->setFuture(future);
    return continued;
}

} // namespace tolm
