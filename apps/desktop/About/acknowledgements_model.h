// AcknowledgementsModel: what the acknowledgements page shows of the
// catalogue (Acknowledgements): the featured groups the product chiefly
// rests on, with their chips; the WHATWG notice when the catalogue carries
// one; every component, sorted by name; and the licence page of a group.
//
// Threads: the GUI thread. The catalogue is one small resource file and is
// read on the GUI thread when the page appears.
#pragma once

#include "acknowledgements.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>
#include <vector>

namespace tolm {

class AcknowledgementsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList featured READ featured NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList components READ components NOTIFY loadedChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY loadedChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY loadedChanged)
    Q_PROPERTY(QString noticeTitle READ noticeTitle CONSTANT)

public:
    struct Entry {
        QString title;
        QString subtitle;
        QStringList names;
        bool operator==(const Entry &) const = default;
    };

    // The seven featured groups, texts in the current language.
    static std::vector<Entry> featuredEntries();
    // The chip of a featured row: the chips of its components, split at
    // "/" and " + ", each piece once, joined by "/".
    static QString chip(const Entry &entry, const Acknowledgements &catalogue);
    // The catalogue's components by lower-cased name (code points after
    // normalisation), stable.
    static std::vector<Acknowledgements::Component> sorted(const Acknowledgements &catalogue);
    // The heading of a component's block: name, version and licence that
    // are not empty, joined by " · ".
    static QString heading(const Acknowledgements::Component &component);

    explicit AcknowledgementsModel(QObject *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool loaded() const { return m_catalogue.has_value(); }
    const std::optional<Acknowledgements> &catalogue() const { return m_catalogue; }

    QVariantList featured() const;
    QVariantList components() const;
    bool hasNotice() const;
    QString notice() const;
    QString noticeTitle() const;

    // Loads the catalogue unless it is loaded; a missing or bad catalogue
    // leaves the page loading, and the next call tries again.
    Q_INVOKABLE void load();
    // The licence page's blocks of the named components: {key, heading,
    // authors, texts: [{file, text}]}.
    Q_INVOKABLE QVariantList blocks(const QStringList &names) const;

signals:
    void sourceChanged();
    void loadedChanged();

private:
    QString m_source = QStringLiteral(":/about/Acknowledgements.json");
    std::optional<Acknowledgements> m_catalogue;
};

} // namespace tolm
