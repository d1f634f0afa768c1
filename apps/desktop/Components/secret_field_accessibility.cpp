// The accessible face of password fields: everything but the text.
#include "secret_field_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace tolm {

namespace {

// TextInput.Password and TextInput.PasswordEchoOnEdit.
constexpr int kPasswordEcho = 2;
constexpr int kPasswordEchoOnEdit = 3;

bool isSecretInput(QObject *object)
{
    if (!object || !object->inherits("QQuickTextInput"))
        return false;
    const int echo = object->property("echoMode").toInt();
    return echo == kPasswordEcho || echo == kPasswordEchoOnEdit;
}

// The Accessible.name the view gave the field, when Qt's attached object
// can be reached through the QML type registry; else the field's own
// accessibleTitle property.
QString accessibleName(QObject *item)
{
    static const QMetaObject *attachedType = [] {
        const QMetaType type = QMetaType::fromName("QQuickAccessibleAttached*");
        return type.isValid() ? type.metaObject() : nullptr;
    }();
    if (attachedType) {
        const QQmlAttachedPropertiesFunc attach = qmlAttachedPropertiesFunction(item, attachedType);
        if (const QObject *attached = attach ? qmlAttachedPropertiesObject(item, attach, false) : nullptr) {
            const QString name = attached->property("name").toString();
            if (!name.isEmpty())
                return name;
        }
    }
    // Fields that name themselves for this purpose (the kit's FieldRow).
    return item->property("accessibleTitle").toString();
}

class SecretFieldAccessible final : public QAccessibleObject {
public:
    explicit SecretFieldAccessible(QQuickItem *item)
        : QAccessibleObject(item)
    {
    }

    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }

    QWindow *window() const override { return item()->window(); }

    QAccessibleInterface *parent() const override
    {
        for (QQuickItem *up = item()->parentItem(); up; up = up->parentItem()) {
            if (up == item()->window()->contentItem())
                break;
            if (QAccessibleInterface *ancestor = QAccessible::queryAccessibleInterface(up))
                return ancestor;
        }
        return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return accessibleName(item());
        // The value says only whether something was typed.
        if (kind == QAccessible::Value) {
            const int length = item()->property("length").toInt();
            return QString(length, QChar(0x25CF));
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.editable = true;
        state.passwordEdit = true;
        state.focusable = true;
        state.focused = item()->hasActiveFocus();
        state.invisible = !item()->isVisible();
        state.disabled = !item()->isEnabled();
        state.readOnly = item()->property("readOnly").toBool();
        return state;
    }

    QRect rect() const override
    {
        if (!item()->window())
            return {};
        const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
        const QPoint origin = item()->window()->mapToGlobal(scene.topLeft().toPoint());
        return QRect(origin, scene.size().toSize());
    }
};

QAccessibleInterface *secretFieldFactory(const QString &, QObject *object)
{
    if (!isSecretInput(object))
        return nullptr;
    return new SecretFieldAccessible(static_cast<QQuickItem *>(object));
}

} // namespace

void installSecretFieldAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(secretFieldFactory);
}

void SecretFieldAccessibility::forget(QObject *field)
{
    if (!field)
        return;
    // Qt keeps the interface it made first; drop it so that the next
    // question asks the factories again, with the echo mode now set.
    if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(field))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace tolm
