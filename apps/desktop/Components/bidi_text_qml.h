// The views' side of services/bidi_text.h: a name isolated before a view
// puts it in a sentence beside other names or numbers, what an accessible
// name says without the isolates, and a TextEdit's line that runs in the
// interface's direction whatever name comes first.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

class BidiTextQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BidiText)
    QML_SINGLETON
public:
    explicit BidiTextQml(QObject *parent = nullptr);

    // A name, label, subject or file name: without format characters,
    // isolated.
    Q_INVOKABLE static QString isolated(const QString &text);
    Q_INVOKABLE static QString spoken(const QString &text);
    Q_INVOKABLE static QString paragraph(const QString &text);
};

} // namespace tolm
