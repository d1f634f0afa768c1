// The card at the bottom of the sidebar: whether scheduled backups run in
// the background, and what they wait for or when the next one is due. A
// click anywhere on it runs `open` (the background page); an accent border
// shows while that page is selected.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

AbstractButton {
    id: card

    property AppModel appModel
    property bool selected: false

    signal open()

    objectName: "backgroundCard"
    implicitHeight: layout.implicitHeight + 20
    padding: 10
    onClicked: open()
    Accessible.role: Accessible.Button
    Accessible.name: texts.title + ", " + texts.detail
    Accessible.description: qsTr("Shows the background backup settings")
    Accessible.onPressAction: clicked()

    BackgroundCardModel {
        id: texts
        appModel: card.appModel
    }

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.tint(Theme.text, Theme.dark ? 0.08 : 0.05)
        border.width: card.selected ? 1.5 : 0
        border.color: Theme.accent
    }

    contentItem: RowLayout {
        id: layout
        spacing: 8
        Rectangle {
            objectName: "backgroundDot"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 5
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: texts.dot === "green" ? Theme.green : (texts.dot === "orange" ? Theme.orange : Theme.secondaryText)
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "backgroundTitle"
                Layout.fillWidth: true
                text: texts.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.calloutSize
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                objectName: "backgroundDetail"
                Layout.fillWidth: true
                text: texts.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
    }
}
