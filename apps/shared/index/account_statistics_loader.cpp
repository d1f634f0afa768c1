// The statistics loader's read loop, as a chain of queued steps on the GUI
// thread: a step reads or waits, and the end of the read or the wait starts
// the next step of the same generation.
#include "index/account_statistics_loader.h"

#include "bridge/tolm_core.h"
#include "index/tolm_index.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <time.h>

namespace tolm {

AccountStatisticsLoader::AccountStatisticsLoader(std::chrono::milliseconds interval, ReadOperation read,
                                                 QObject *parent)
    : AccountStatisticsLoader(interval, std::move(read), &continuousNow, parent)
{
}

AccountStatisticsLoader::AccountStatisticsLoader(std::chrono::milliseconds interval, ReadOperation read,
                                                 Clock clock, QObject *parent)
    : QObject(parent), m_read(std::move(read)), m_interval(interval), m_clock(std::move(clock))
{
}

AccountStatisticsLoader::~AccountStatisticsLoader() = default;

std::chrono::nanoseconds AccountStatisticsLoader::continuousNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

AccountStatisticsLoader::ReadOperation AccountStatisticsLoader::indexRead(std::shared_ptr<const TolmIndex> index)
{
    return [index = std::move(index)](std::int64_t accountID) {
        return QtConcurrent::run(&TolmCore::pool(), [index, accountID]() -> std::optional<AccountStatistics> {
            auto statistics = index->statistics(accountID);
            if (!statistics)
                return std::nullopt;
            return std::move(*statistics);
        });
    };
}

std::optional<AccountStatistics> AccountStatisticsLoader::statistics(std::int64_t accountID) const
{
    if (m_accountID && *m_accountID == accountID)
        return m_statistics;
    return std::nullopt;
}

void AccountStatisticsLoader::refresh(std::int64_t accountID, bool live)
{
    if (!m_accountID || *m_accountID != accountID) {
        ++m_generation;
        // The old account's figures go before the new account is named: an
        // observer of either signal must never find them under the new id.
        const bool hadStatistics = m_statistics.has_value();
        m_statistics.reset();
        m_accountID = accountID;
        emit accountIDChanged();
        if (hadStatistics)
            emit statisticsChanged();
        m_lastRead.reset();
        m_running = false;
        dropPause();
    }
    m_live = live;
    m_pending = true;
    // A refresh outside live mode ends a live wait at once.
    if (!live && m_pause) {
        m_pause->stop();
        const int generation = m_generation;
        QMetaObject::invokeMethod(this, [this, generation] { endPause(generation); }, Qt::QueuedConnection);
    }
    if (!m_running) {
        m_running = true;
        const int generation = m_generation;
        QMetaObject::invokeMethod(this, [this, generation] { run(generation); }, Qt::QueuedConnection);
    }
}

void AccountStatisticsLoader::run(int generation)
{
    if (generation != m_generation)
        return;
    if (!m_pending) {
        m_running = false;
        return;
    }
    if (m_live && m_lastRead) {
        const auto since = m_clock() - *m_lastRead;
        if (since < m_interval) {
            if (m_pause)
                return;  // already waiting; its end continues this loop
            auto *pause = new QTimer(this);
            pause->setSingleShot(true);
            pause->setTimerType(Qt::PreciseTimer);
            connect(pause, &QTimer::timeout, this, [this, generation] { endPause(generation); });
            m_pause = pause;
            pause->start(std::chrono::ceil<std::chrono::milliseconds>(m_interval - since));
            return;
        }
    }
    m_pending = false;
    if (!m_accountID) {
        m_running = false;
        return;
    }
    // A watcher owned by the loader: the loader may go away while a read is
    // under way, and the read's end must then reach nothing.
    auto *watcher = new QFutureWatcher<std::optional<AccountStatistics>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const auto future = watcher->future();
        // A newer loop owns the loader once the account changed.
        if (generation != m_generation)
            return;
        setStatistics(future.resultCount() > 0 ? future.result() : std::nullopt);
        m_lastRead = m_clock();
        run(generation);
    });
    watcher->setFuture(m_read(*m_accountID));
}

void AccountStatisticsLoader::endPause(int generation)
{
    if (generation != m_generation || !m_pause)
        return;
    dropPause();
    run(generation);
}

void AccountStatisticsLoader::dropPause()
{
    if (m_pause) {
        m_pause->stop();
        m_pause->deleteLater();
        m_pause = nullptr;
    }
}

void AccountStatisticsLoader::setStatistics(std::optional<AccountStatistics> statistics)
{
    if (statistics == m_statistics)
        return;
    m_statistics = std::move(statistics);
    emit statisticsChanged();
}

} // namespace tolm
