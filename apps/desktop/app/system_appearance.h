// SystemAppearance: whether the desktop prefers a dark look, from the
// settings portal (org.freedesktop.appearance color-scheme: 1 prefers dark),
// followed while the program runs. Without a portal: light.
#pragma once

#include <QObject>

class QDBusVariant;

namespace tolm {

class SystemAppearance : public QObject {
    Q_OBJECT

public:
    explicit SystemAppearance(QObject *parent = nullptr);

    bool prefersDark() const { return m_dark; }

signals:
    void changed();

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(bool dark);

    bool m_dark = false;
};

} // namespace tolm
