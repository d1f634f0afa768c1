// The program's Controls style.
#include "program_style.h"

#include "services/app_info.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QString>
#include <QtQml/QQmlExtensionPlugin>

// The style is a QML module linked in statically with the views: choosing
// it here also pulls it into every program that does.
Q_IMPORT_QML_PLUGIN(TolmStylePlugin)

namespace tolm {

QString programStyleName()
{
    return QStringLiteral("TolmStyle");
}

void useProgramStyle()
{
    // An explicit choice wins over QT_QUICK_CONTROLS_STYLE and the
    // configuration file: a desktop that sets another style does not
    // change how the program looks.
    QQuickStyle::setStyle(programStyleName());
    QQuickStyle::setFallbackStyle(QStringLiteral("Fusion"));
}

void useProgramDisplayName()
{
    QGuiApplication::setApplicationDisplayName(
        QString::fromStdString(AppInfo::compiled().displayName().value_or(std::string())));
}

} // namespace tolm
