// DestinationChoiceModel: the where-to-save step's choice of destinations
// for the account being set up (a DestinationChoice) for QML, read against
// the application model's library: whether the step may go on and which
// destination ids the new account gets.
//
// Threads: GUI thread only.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

namespace tolm {

class AppModel;
class DestinationChoice;

class DestinationChoiceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QVariantList chosen READ chosen WRITE setChosen NOTIFY choiceChanged)
    Q_PROPERTY(bool onlyOnThisMac READ onlyOnThisMac NOTIFY choiceChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY choiceChanged)
    Q_PROPERTY(QVariantList sinkIds READ sinkIds NOTIFY choiceChanged)
    Q_PROPERTY(int revision READ revision NOTIFY choiceChanged)

public:
    explicit DestinationChoiceModel(QObject *parent = nullptr);
    ~DestinationChoiceModel() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    QVariantList chosen() const;
    void setChosen(const QVariantList &ids);
    bool onlyOnThisMac() const;
    bool canContinue() const;
    QVariantList sinkIds() const;
    int revision() const { return m_revision; }

    Q_INVOKABLE bool isChosen(qint64 id) const;
    Q_INVOKABLE void set(qint64 id, bool chosen);
    Q_INVOKABLE void keepOnlyOnThisMac(bool only);

signals:
    void appModelChanged();
    void choiceChanged();

private:
    void changed();

    AppModel *m_appModel = nullptr;
    std::unique_ptr<DestinationChoice> m_choice;
    int m_revision = 0;
};

} // namespace tolm
