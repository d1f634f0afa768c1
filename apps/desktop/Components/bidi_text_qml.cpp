// Isolating names for the views.
#include "bidi_text_qml.h"

#include "services/bidi_text.h"

#include <QGuiApplication>

namespace tolm {

BidiTextQml::BidiTextQml(QObject *parent)
    : QObject(parent)
{
}

QString BidiTextQml::isolated(const QString &text)
{
    return bidi::isolated(text);
}

QString BidiTextQml::spoken(const QString &text)
{
    return bidi::withoutIsolates(text);
}

QString BidiTextQml::paragraph(const QString &text)
{
    // The layout direction is read at each call, so a text asked for after the interface's
    // direction changes follows the new one without anything being stored here.
    return bidi::inParagraphDirection(text, QGuiApplication::layoutDirection());
}

} // namespace tolm
