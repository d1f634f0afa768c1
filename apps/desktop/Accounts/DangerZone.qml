// The card at the bottom of an account's page with the two actions that
// end its backing up: stop backing it up (active or paused server
// accounts), and delete its saved mail. `zone` comes from the accounts list
// (`view.dangerZone`); the buttons call `stop` and `remove`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

InsetCard {
    id: card

    property var zone: ({})
    signal stop()
    signal remove()

    padding: 16
    stroke: Theme.tint(Theme.red, 0.35)

    component DangerRow: RowLayout {
        id: dangerRow
        property string title: ""
        property string detail: ""
        default property alias action: holder.data
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Accessible.role: Accessible.StaticText
            Accessible.name: dangerRow.title + "\n" + dangerRow.detail
            Label {
                Layout.fillWidth: true
                text: dangerRow.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                text: dangerRow.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        Item { Layout.preferredWidth: 8 }
        Item {
            id: holder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 14

        Label {
            objectName: "dangerZoneTitle"
            text: card.zone.title || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        DangerRow {
            objectName: "dangerZoneStopRow"
            visible: card.zone.showsStop === true
            title: qsTr("Stop backing up")
            detail: qsTr("Tolm stops copying this account and forgets its password. Your saved mail stays here and on your destinations.")
            TolmButton {
                objectName: "dangerZoneStop"
                text: qsTr("Stop Backing Up…")
                onClicked: card.stop()
            }
        }
        Rectangle {
            visible: card.zone.showsStop === true
            Layout.fillWidth: true
            implicitHeight: Theme.hairline
            color: Theme.separator
            Accessible.ignored: true
        }
        DangerRow {
            objectName: "dangerZoneDeleteRow"
            title: card.zone.deleteTitle || ""
            detail: card.zone.deleteDetail || ""
            TolmButton {
                id: deleteButton
                objectName: "dangerZoneDelete"
                text: card.zone.deleteButton || ""
                enabled: card.zone.deleteEnabled !== false
                palette.buttonText: enabled ? Theme.red : Theme.secondaryText
                onClicked: card.remove()
            }
        }
    }
}
