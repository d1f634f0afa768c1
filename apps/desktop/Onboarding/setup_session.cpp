// SetupSession: the undo of a cancelled setup.
#include "setup_session.h"

#include "bridge/continuation.h"
#include "app_model.h"

#include <QPromise>

#include <memory>

namespace tolm {

// Remembers which destinations one run added and takes them back through AppModel when the run is
// cancelled. cancel() latches m_cancelled, raises m_cancelling and chains the account's removal
// into that of the destinations; cancelRun() wraps it and turns the end of its future into
// finished().
SetupSession::SetupSession(QObject *parent) : QObject(parent) {}

QList<qint64> SetupSession::destinationList() const
{
    return QList<qint64>(m_destinations.added.begin(), m_destinations.added.end());
}

void SetupSession::noteAdded(qint64 destination)
{
    if (m_destinations.added.contains(destination))
        return;
    m_destinations.noteAdded(destination);
    emit destinationsChanged();
}

void SetupSession::setCancelling(bool cancelling)
{
    if (m_cancelling == cancelling)
        return;
    m_cancelling = cancelling;
    emit cancellingChanged();
}

QFuture<void> SetupSession::cancel(std::int64_t accountId, AppModel *model)
{
    // The latch is set even when there is nothing to remove, so a destination noted after the
    // first call is not undone by a later one.
    if (m_cancelled)
        return QtFuture::makeReadyFuture();
    m_cancelled = true;
    emit cancelledChanged();
    if (accountId <= 0 && m_destinations.added.empty())
        return QtFuture::makeReadyFuture();
    if (!model)
        return QtFuture::makeReadyFuture();
    setCancelling(true);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QPointer<SetupSession> self(this);
    QPointer<AppModel> appModel(model);
    // A copy, so the second step works on what was noted at the time of the call, even if the
    // session is gone when the account's removal ends.
    const SetupDestinations destinations = m_destinations;
    auto removeDestinations = [self, appModel, destinations, promise] {
        if (!appModel) {
            if (self)
                self->setCancelling(false);
            // Finished on this path too, or whoever waits on the future would wait forever.
            promise->finish();
            return;
        }
        continueOn(appModel->discardSetupDestinations(destinations), appModel.data(), [self, promise] {
            if (self)
                self->setCancelling(false);
            promise->finish();
        });
    };
    if (accountId > 0)
        continueOn(model->discardSetupAccount(accountId), model, removeDestinations);
    else
        removeDestinations();
    return done;
}

void SetupSession::cancelRun(qint64 accountId, AppModel *model)
{
    QPointer<SetupSession> self(this);
    continueOn(cancel(accountId, model), this, [self] {
        if (self)
            emit self->finished();
    });
}

} // namespace tolm

#include "moc_setup_session.cpp"
