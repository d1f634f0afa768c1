// DeletionView: what the two deletion sheets show, as one QML map made by
// DeletionRules from the sheet's model (a DeleteBackupModel or a
// DeleteFromDestinationModel) and kept current with the model's phase and
// choices.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace tolm {

class DeletionView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString serviceName READ serviceName WRITE setServiceName NOTIFY modelChanged)
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)

public:
    explicit DeletionView(QObject *parent = nullptr);

    QObject *model() const { return m_model; }
    void setModel(QObject *model);
    QString serviceName() const { return m_service; }
    void setServiceName(const QString &name);
    QVariantMap view() const { return m_view; }

signals:
    void modelChanged();
    void viewChanged();

private:
    void rebuild();

    QPointer<QObject> m_model;
    QString m_service;
    QVariantMap m_view;
};

} // namespace tolm
