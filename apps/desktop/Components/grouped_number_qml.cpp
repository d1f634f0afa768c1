// The views' digit grouping, following the language of the program.
#include "grouped_number_qml.h"

#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace tolm {

GroupedNumberQml::GroupedNumberQml(QObject *parent)
    : QObject(parent)
    , m_locale(QLocale().name())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

QString GroupedNumberQml::string(qint64 value, const QString &locale) const
{
    return GroupedNumber::string(static_cast<std::int64_t>(value), locale.isEmpty() ? QLocale() : QLocale(locale));
}

bool GroupedNumberQml::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
        const QString name = QLocale().name();
        if (name != m_locale) {
            m_locale = name;
            emit localeChanged();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolm
