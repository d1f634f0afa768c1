// One selectable row of the sidebar: a symbol and a title, or a
// `contentItem` of the row's own (an account's). Highlighted while
// selected; a right click asks for the row's context menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ItemDelegate {
    id: row

    property string symbol: ""
    property bool selected: false
    property string accessibleText: text

    signal contextMenuRequested()

    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    implicitHeight: Math.max(30, contentItem.implicitHeight + 8)
    leftPadding: 8
    rightPadding: 8
    highlighted: selected
    // A click gives the row the keyboard, so the arrow keys go on from it
    // (and nothing hidden, such as the search field, keeps it).
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    background: Rectangle {
        id: face
        radius: 6
        color: row.selected ? Theme.selectionFill
                            : (row.hovered ? Theme.tint(Theme.text, 0.06) : "transparent")
        // The keyboard's place: the first Tab in the window lands on the
        // first row, which shows it like every other control.
        FocusRing {
            objectName: "sidebarRowFocusRing"
            target: face
            gap: 1
            shown: row.visualFocus
        }
    }

    contentItem: RowLayout {
        spacing: 6
        SymbolIcon {
            symbol: row.symbol
            visible: row.symbol.length > 0
            size: 16
            color: row.selected ? Theme.accent : Theme.secondaryText
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            Accessible.ignored: true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.contextMenuRequested()
    }
}
