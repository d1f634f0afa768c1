// AccountsDraft: the accounts checklist of one destination for QML, over a
// DestinationAccountsDraft of the application model's dashboard accounts.
// `current` (or, with `useDefaults`, the active and paused accounts) is the
// choice it starts from; every change of those inputs makes it afresh.
// With `live`, a new dashboard makes it afresh too (the library page's
// group); without it the draft keeps the accounts it was made with (the
// accounts sheet).
//
// Threads: GUI thread only.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

namespace tolm {

class AppModel;
class DestinationAccountsDraft;

class AccountsDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY inputsChanged)
    Q_PROPERTY(qint64 sinkId READ sinkId WRITE setSinkId NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList current READ current WRITE setCurrent NOTIFY inputsChanged)
    Q_PROPERTY(bool useDefaults READ useDefaults WRITE setUseDefaults NOTIFY inputsChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY draftChanged)
    Q_PROPERTY(QVariantList chosen READ chosen NOTIFY draftChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY draftChanged)
    Q_PROPERTY(int revision READ revision NOTIFY draftChanged)

public:
    explicit AccountsDraft(QObject *parent = nullptr);
    ~AccountsDraft() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    qint64 sinkId() const { return m_sinkId; }
    void setSinkId(qint64 id);
    QVariantList current() const { return m_current; }
    void setCurrent(const QVariantList &ids);
    bool useDefaults() const { return m_useDefaults; }
    void setUseDefaults(bool on);
    bool live() const { return m_live; }
    void setLive(bool on);

    // {id, label, username} per account that may be routed; `username` is
    // empty when it is the label.
    QVariantList accounts() const;
    QVariantList chosen() const;
    bool hasChanges() const;
    int revision() const { return m_revision; }

    Q_INVOKABLE bool isChosen(qint64 accountId) const;
    // The user checked or unchecked an account: the draft changes, then
    // `edited` tells the owner.
    Q_INVOKABLE void set(qint64 accountId, bool chosen);

    const DestinationAccountsDraft &draft() const { return *m_draft; }

signals:
    void inputsChanged();
    void draftChanged();
    void edited();

private:
    void rebuild();

    AppModel *m_appModel = nullptr;
    qint64 m_sinkId = 0;
    QVariantList m_current;
    bool m_useDefaults = false;
    bool m_live = true;
    std::unique_ptr<DestinationAccountsDraft> m_draft;
    int m_revision = 0;
};

} // namespace tolm
