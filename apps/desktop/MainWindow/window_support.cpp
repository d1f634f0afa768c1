// The platform's beep and the check for a view file.
#include "window_support.h"

#include <QApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

namespace tolm {

void WindowSupport::beep() const
{
    QApplication::beep();
}

bool WindowSupport::exists(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QFile::exists(QLatin1Char(':') + url.path());
    if (url.isLocalFile())
        return QFile::exists(url.toLocalFile());
    return false;
}

QObject *WindowSupport::create(QObject *componentObject, QObject *parent, const QVariantMap &properties)
{
    auto *component = qobject_cast<QQmlComponent *>(componentObject);
    if (!component || !component->isReady())
        return nullptr;
    QQmlContext *context = component->creationContext();
    if (!context && parent)
        context = qmlContext(parent);
    QObject *object = component->beginCreate(context);
    if (!object)
        return nullptr;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        QQmlProperty property(object, it.key());
        if (property.isValid() && property.isWritable())
            property.write(it.value());
    }
    if (auto *item = qobject_cast<QQuickItem *>(object))
        item->setParentItem(qobject_cast<QQuickItem *>(parent));
    object->setParent(parent);
    QQmlEngine::setObjectOwnership(object, QQmlEngine::JavaScriptOwnership);
    component->completeCreate();
    return object;
}

} // namespace tolm
