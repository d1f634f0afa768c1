// The frame of sheets, confirmations and menus: the window colour inside a
// hairline, on a soft shadow that separates it from what it covers.
import QtQuick
import Tolm

Rectangle {
    property color fill: Theme.window

    color: fill
    radius: Theme.cardRadius
    border.width: Theme.hairline
    border.color: Theme.separator

    Rectangle {
        z: -1
        x: -1
        y: 1
        width: parent.width + 2
        height: parent.height + 2
        radius: parent.radius + 1
        color: Theme.popupShadow
        Accessible.ignored: true
    }
}
