// A menu item of the main menu: its command's text, and at its trailing
// edge the command's keyboard shortcut as the desktop writes it ("Ctrl+N").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

MenuItem {
    id: item

    readonly property string shortcutText: action ? WindowSupport.shortcutText(action.shortcut) : ""

    Accessible.name: text
    contentItem: RowLayout {
        spacing: 24
        opacity: item.enabled ? 1 : 0.5
        Label {
            Layout.fillWidth: true
            text: item.text
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: item.font
            color: item.highlighted ? item.palette.highlightedText : item.palette.text
        }
        Label {
            objectName: "shortcutLabel"
            visible: text.length > 0
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            color: item.highlighted ? item.palette.highlightedText : Theme.secondaryText
        }
    }
}
