// GroupedNumber for the views: counts as text with the digit grouping of the
// current language. `locale` changes when the language does, so a binding
// written as GroupedNumber.string(value, GroupedNumber.locale) follows it.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

class GroupedNumberQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GroupedNumber)
    QML_SINGLETON
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
public:
    explicit GroupedNumberQml(QObject *parent = nullptr);

    QString locale() const { return m_locale; }
    // The count grouped from four digits, in the named locale (the current
    // default locale when empty).
    Q_INVOKABLE QString string(qint64 value, const QString &locale = {}) const;

signals:
    void localeChanged();

private:
    QString m_locale;
};

} // namespace tolm
