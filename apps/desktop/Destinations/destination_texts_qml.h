// DestinationTexts: the rule-bound texts of the destination screens for
// QML (a singleton), and whether a view of another folder is part of the
// program, so that a screen can host it and fall back to its own.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

class DestinationTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString problemTitle(int problem);
    Q_INVOKABLE static QString problemAdvice(int problem);
    Q_INVOKABLE static bool showsDetail(int problem);
};

} // namespace tolm
