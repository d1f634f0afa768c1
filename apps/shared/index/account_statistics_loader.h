// AccountStatisticsLoader: holds the statistics of the account the account
// page shows and reads them again when asked, one read at a time. Requests
// that arrive during a read are merged into one more read after it; while
// the caller says a run is live, reads start no earlier than the live
// interval after the previous read finished; a refresh for another account
// empties the statistics at once, and a read still under way for the old
// account is dropped when it arrives. It never reads on its own.
//
// Threads: create and call it on the GUI thread; its signals are emitted
// there. Only the read operation runs elsewhere: it returns a future that
// finishes off the GUI thread (indexRead() runs on the bridge's pool).
#pragma once

#include "index/account_statistics.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tolm {

class TolmIndex;

class AccountStatisticsLoader : public QObject {
    Q_OBJECT
public:
    // Account id → the statistics, or nothing when they cannot be read.
    using ReadOperation = std::function<QFuture<std::optional<AccountStatistics>>(std::int64_t)>;
    // A monotonic reading that keeps counting while the computer sleeps.
    using Clock = std::function<std::chrono::nanoseconds()>;

    // The interval the application passes.
    static constexpr std::chrono::milliseconds liveInterval{5000};

    AccountStatisticsLoader(std::chrono::milliseconds interval, ReadOperation read, QObject *parent = nullptr);
    // With another clock (tests).
    AccountStatisticsLoader(std::chrono::milliseconds interval, ReadOperation read, Clock clock,
                            QObject *parent = nullptr);
    ~AccountStatisticsLoader() override;

    // The read the application gives: TolmIndex::statistics() on the
    // bridge's pool, a failure read as nothing.
    static ReadOperation indexRead(std::shared_ptr<const TolmIndex> index);
    // CLOCK_BOOTTIME.
    static std::chrono::nanoseconds continuousNow();

    const std::optional<AccountStatistics> &statistics() const { return m_statistics; }
    std::optional<std::int64_t> accountID() const { return m_accountID; }
    // The statistics when they are those of `accountID`, otherwise nothing.
    std::optional<AccountStatistics> statistics(std::int64_t accountID) const;

    // Asks for fresh statistics of the account; `live` spaces reads by the
    // interval. Returns at once.
    void refresh(std::int64_t accountID, bool live);

signals:
    void statisticsChanged();
    void accountIDChanged();

private:
    void run(int generation);
    void endPause(int generation);
    void setStatistics(std::optional<AccountStatistics> statistics);
    void dropPause();

    ReadOperation m_read;
    std::chrono::milliseconds m_interval;
    Clock m_clock;
    std::optional<AccountStatistics> m_statistics{};
    std::optional<std::int64_t> m_accountID{};
    bool m_pending = false;
    bool m_live = false;
    bool m_running = false;
    std::optional<std::chrono::nanoseconds> m_lastRead{};
    QPointer<QTimer> m_pause{};
    int m_generation = 0;
};

} // namespace tolm
