// Password fields as assistive technology sees them: their role, name,
// place and state, never their text. Qt 6.4's own accessible text of a
// TextInput with password echo hands out the typed text itself (any
// accessibility client of the session could read a password or an S3
// secret); this factory answers for those fields instead.
//
// GUI thread; install once, after the application object exists.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tolm {

void installSecretFieldAccessibility();

// For the views: a field whose echo mode becomes a password one after Qt
// already described it (its Accessible.name is set before the echo mode
// binding runs) asks for a new description.
class SecretFieldAccessibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static void forget(QObject *field);
};

} // namespace tolm
