// A symbol beside explanatory content on a tinted rounded panel. The
// content is a column (6 apart) of texts and, at times, buttons; its texts
// wrap to the panel's width. The parts stay reachable one by one.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: callout

    property string symbol: ""
    property color tint: Theme.accent
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 22 + 12 + 28
    implicitHeight: Math.max(column.implicitHeight, icon.height) + 28
    radius: Theme.cardRadius
    color: Theme.tint(tint, 0.12)
    Accessible.role: Accessible.Grouping

    SymbolIcon {
        id: icon
        x: 14 + (22 - width) / 2
        y: 14
        symbol: callout.symbol
        size: Theme.title3Size
        color: callout.tint
    }

    ColumnLayout {
        id: column
        x: 14 + 22 + 12
        y: 14
        width: callout.width - x - 14
        spacing: 6
    }
}
