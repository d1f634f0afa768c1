// The appearance preference.
#include "services/appearance_choice.h"

#include <QSettings>

namespace tolm {

namespace {
const QString appearanceKey = QStringLiteral("appearance");
}

QString AppearanceChoice::id() const
{
    switch (value) {
    case Value::Light:
        return QStringLiteral("light");
    case Value::Dark:
        return QStringLiteral("dark");
    // System shares the final return, so even a value outside the three enumerators yields
    // "system".
    case Value::System:
        break;
    }
    return QStringLiteral("system");
}

AppearanceChoice AppearanceChoice::load(const QSettings &settings)
{
    const QVariant stored = settings.value(appearanceKey);
    // A missing key gives an invalid QVariant and fails here too; toString alone would also turn a
    // stored number into text.
    if (stored.typeId() != QMetaType::QString)
        return system();
    const QString text = stored.toString();
    // The match is exact: "Light" falls through to the system's choice.
    if (text == u"light")
        return light();
    if (text == u"dark")
        return dark();
    return system();
}

void AppearanceChoice::save(QSettings &settings) const
{
    if (value == Value::System)
        settings.remove(appearanceKey);
    else
        settings.setValue(appearanceKey, id());
    // Writes the change out now instead of leaving it to QSettings' own delayed sync.
    settings.sync();
}

std::optional<QString> AppearanceChoice::appearanceName() const
{
    if (value == Value::System)
        return std::nullopt;
    return id();
}

} // namespace tolm
