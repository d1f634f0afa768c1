// The small lock beside the name of a destination whose copies are
// encrypted with age.
import QtQuick
import Tolm
import QtQuick.Controls

SymbolIcon {
    id: mark

    symbol: "lock.fill"
    size: 12
    color: Theme.secondaryText
    Accessible.ignored: false
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Encrypted (age)")

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: qsTr("Encrypted (age)")
}
