// The views' digit grouping, following the language of the program.
#include "grouped_number_qml.h"

#include "app_model_follow.h"
#include "services/grouped_number.h"

#include <QLocale>

namespace tolm {

// Caches the default locale's name and compares it on each language callback, so localeChanged
// fires only when the name really differs.
GroupedNumberQml::GroupedNumberQml(QObject *parent)
    : QObject(parent)
    , m_locale(QLocale().name())
{
    followLanguage(this, [this] {
        const QString name = QLocale().name();
        if (name != m_locale) {
            // Stored before the signal, so a binding that reads locale again gets the new name.
            m_locale = name;
            emit localeChanged();
        }
    });
}

QString GroupedNumberQml::string(qint64 value, const QString &locale) const
{
    return GroupedNumber::string(static_cast<std::int64_t>(value), locale.isEmpty() ? QLocale() : QLocale(locale));
}

} // namespace tolm
