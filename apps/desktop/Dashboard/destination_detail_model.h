// DestinationDetailModel: what the page of one destination shows, from the
// application model: kind, name, location, state pill and advice, the
// details (last upload, files, size, protection, whether backups go there)
// and whether it is encrypted. Recomputed when the model changes, when the
// language does and every 30 seconds.
#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <chrono>
#include <functional>

namespace tolm {

class AppModel;

class DestinationDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(qint64 sinkId READ sinkId WRITE setSinkId NOTIFY sinkIdChanged)
    // Empty while the destination is not on the dashboard; otherwise
    // {label, symbol, location, encrypted, pill {title, symbol, color},
    // adviceTitle, advice, lastUpload, files, size, protection {text,
    // symbol, color} (absent without one), backupsGoHere}.
    Q_PROPERTY(QVariantMap page READ page NOTIFY changed)

public:
    explicit DestinationDetailModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    qint64 sinkId() const { return m_sinkId; }
    void setSinkId(qint64 id);
    QVariantMap page() const { return m_page; }

    Q_INVOKABLE void refresh();

    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

signals:
    void appModelChanged();
    void sinkIdChanged();
    void changed();

private:
    AppModel *m_appModel = nullptr;
    qint64 m_sinkId = 0;
    QVariantMap m_page;
    QTimer m_clock;
};

} // namespace tolm
