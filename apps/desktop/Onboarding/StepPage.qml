// The frame of a setup step: a bold title and the step's content in a
// scrolling area (48 at the sides, 18 above, 24 below, at most 700 wide,
// centred), and the step's footer always in view below it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: page

    property string title: ""
    default property alias content: body.data
    property alias footer: footerHolder.data
    readonly property alias scroll: scroll

    spacing: 0

    SheetScroll {
        id: scroll
        objectName: "stepScroll"
        fitting: false
        Layout.fillWidth: true
        Layout.fillHeight: true

        Item {
            Layout.fillWidth: true
            implicitHeight: column.implicitHeight + 18 + 24
            ColumnLayout {
                id: column
                y: 18
                width: Math.min(700, parent.width - 96)
                x: (parent.width - width) / 2
                spacing: 18
                Label {
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    visible: page.title.length > 0
                    text: page.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.titleSize
                    font.bold: true
                    color: Theme.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ColumnLayout {
                    id: body
                    Layout.fillWidth: true
                    spacing: 18
                }
            }
        }
    }
    ColumnLayout {
        id: footerHolder
        Layout.fillWidth: true
        spacing: 0
    }
}
