// SetupSession: what one run of the setup wizard added, so that cancelling
// the wizard can undo it: the account (handed in by the wizard) and every
// destination the where-to-save step noted. The undo runs at most once,
// removes the account first and then the noted destinations that no account
// uses, and the wizard stays disabled while it runs (cancelling).
//
// Threads: GUI thread only; the removals run through the application model.
#pragma once

#include "destinations/setup_destinations.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <cstdint>

namespace tolm {

class AppModel;

class SetupSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY cancelledChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)
    Q_PROPERTY(QList<qint64> destinations READ destinationList NOTIFY destinationsChanged)

public:
    explicit SetupSession(QObject *parent = nullptr);

    bool cancelled() const { return m_cancelled; }
    bool cancelling() const { return m_cancelling; }
    const SetupDestinations &destinations() const { return m_destinations; }
    QList<qint64> destinationList() const;

    // A destination added during this run (noted once, however often).
    Q_INVOKABLE void noteAdded(qint64 destination);
    // Undoes the run: the account (0: none was added), then the noted
    // destinations no account uses. A second call does nothing. The future
    // ends when the undo has (the session may be gone by then).
    QFuture<void> cancel(std::int64_t accountId, AppModel *model);
    // For QML: the same; `finished()` follows the end of the undo.
    Q_INVOKABLE void cancelRun(qint64 accountId, tolm::AppModel *model);

signals:
    void cancelledChanged();
    void cancellingChanged();
    void destinationsChanged();
    // The undo of cancelRun ended (also when there was nothing to undo).
    void finished();

private:
    void setCancelling(bool cancelling);

    bool m_cancelled = false;
    bool m_cancelling = false;
    SetupDestinations m_destinations;
};

} // namespace tolm
