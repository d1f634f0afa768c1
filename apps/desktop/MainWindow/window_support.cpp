// The platform's beep and the menus' shortcut texts.
#include "window_support.h"

#include <QApplication>
#include <QKeySequence>

namespace tolm {

void WindowSupport::beep() const
{
    QApplication::beep();
}

QString WindowSupport::shortcutText(const QVariant &shortcut)
{
    QKeySequence sequence;
    // A StandardKey from QML arrives as a plain int and gives the platform's first binding for it.
    // Anything else is read as portable text, and an empty text gives "".
    if (shortcut.metaType().id() == QMetaType::Int)
        sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(shortcut.toInt()));
    else
        sequence = QKeySequence(shortcut.toString(), QKeySequence::PortableText);
    return sequence.toString(QKeySequence::NativeText);
}

} // namespace tolm
