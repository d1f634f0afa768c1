// StatisticsModel: the account page's statistics section for QML. It owns
// the account's statistics loader, asks it for a read whenever the
// account's statistics key or its live state changes (the dashboard of the
// application model is watched), and gives the section's texts as one map
// made by StatisticsRules.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <cstdint>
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

signals:
    void appModelChanged();
    void accountIdChanged();
    void viewChanged();

private:
    void update();
    void rebuild();

    QPointer<AppModel> m_appModel;
    qint64 m_accountId = -1;
    std::unique_ptr<AccountStatisticsLoader> m_loader;
    struct Refresh;
    std::unique_ptr<Refresh> m_last;
    QVariantMap m_view;
    QMetaObject::Connection m_dashboard;
};

} // namespace tolm
