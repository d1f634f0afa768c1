// StatisticsModel: the account page's statistics section for QML. It owns
// the account's statistics loader, asks it for a read whenever the
// account's statistics key or its live state changes (the dashboard of the
// application model is watched) and when the account's settings were saved
// (its folders), and gives the section's texts as one map made by
// StatisticsRules, made again every 30 seconds as the page's other texts
// are (relative dates, the last 30 days of the history).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolm {

class AppModel;
class AccountStatisticsLoader;
struct AccountStatistics;
struct AccountRecord;
struct AccountStatus;

class StatisticsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(qint64 accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    // {loaded, totals, years, folders, destinations, history}
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)

public:
    explicit StatisticsModel(QObject *parent = nullptr);
    ~StatisticsModel() override;

    AppModel *appModel() const;
    void setAppModel(AppModel *model);
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 id);
    QVariantMap view() const { return m_view; }

    // The section's values of given statistics (tests and the model).
    static QVariantMap viewOf(const AccountStatistics &stats, const AccountRecord &record,
                              const AccountStatus &status, std::int64_t now);

    // The clock the texts are made for, and how often they are made again
    // (tests set both).
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    void setTickInterval(std::chrono::milliseconds interval) { m_tick.setInterval(interval); }

signals:
    void appModelChanged();
    void accountIdChanged();
    void viewChanged();

private:
    void update();
    void rebuild();
    void accountEdited(qint64 accountId);

    QPointer<AppModel> m_appModel;
    qint64 m_accountId = -1;
    std::unique_ptr<AccountStatisticsLoader> m_loader;
    struct Refresh;
    std::unique_ptr<Refresh> m_last;
    QVariantMap m_view;
    QMetaObject::Connection m_dashboard;
    QMetaObject::Connection m_edited;
    QTimer m_tick;
};

} // namespace tolm
