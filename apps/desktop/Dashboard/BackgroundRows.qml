// The rows that govern unattended backups: the background switch (the
// agent's systemd user unit), its status line, only on power, not on
// metered networks, and the stale-backup warning. In a card of their own
// (`inCard`, the background page) with dividers, or plain in a settings form.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: rows

    property AppModel appModel
    property bool inCard: true

    spacing: inCard ? 0 : Theme.rowGap

    BackgroundModel {
        id: background
        appModel: rows.appModel
    }

    component Row: Item {
        id: row
        default property alias content: holder.data
        Layout.fillWidth: true
        implicitHeight: rows.inCard ? Math.max(40, holder.implicitHeight + 18) : holder.implicitHeight
        ColumnLayout {
            id: holder
            x: rows.inCard ? 14 : 0
            width: row.width - 2 * x
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    component Divider: Rectangle {
        visible: rows.inCard
        Layout.fillWidth: true
        Layout.leftMargin: 14
        implicitHeight: Theme.hairline
        color: Theme.separator
    }

    Row {
        // Nothing to switch where background backups cannot run.
        visible: background.agentState !== "missing"
        ToggleRow {
            id: backgroundSwitch
            objectName: "backgroundSwitch"
            Layout.fillWidth: true
            title: qsTr("Back up in the background")
            subtitle: qsTr("Copies run on schedule even when Tolm Doze Zidivi is closed.")
            checked: background.switchOn
            enabled: !background.switching && background.agentState !== "missing"
            onToggled: {
                background.setBackground(checked)
                checked = Qt.binding(() => background.switchOn)
            }
        }
    }
    Divider {
        objectName: "backgroundDivider"
        visible: rows.inCard && background.agentState !== "missing"
    }
    Row {
        RowLayout {
            objectName: "backgroundStatus"
            Layout.fillWidth: true
            visible: !background.status.callout
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: background.status.text
            SymbolIcon { symbol: background.status.symbol; size: Theme.calloutSize + 1 }
            Label {
                textFormat: Text.PlainText
                objectName: "backgroundStatusText"
                Layout.fillWidth: true
                text: background.status.text
                wrapMode: Text.Wrap
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        IssueCallout {
            visible: background.status.callout
            symbol: "exclamationmark.triangle"
            title: background.status.text
            tint: Theme.orange
        }
    }
    Divider {}
    Row {
        ToggleRow {
            objectName: "onlyOnPower"
            Layout.fillWidth: true
            title: qsTr("Only when connected to power")
            checked: rows.appModel ? rows.appModel.onlyOnPower : false
            onToggled: {
                if (rows.appModel)
                    rows.appModel.onlyOnPower = checked
                checked = Qt.binding(() => rows.appModel ? rows.appModel.onlyOnPower : false)
            }
        }
    }
    Divider {}
    Row {
        ToggleRow {
            objectName: "avoidMetered"
            Layout.fillWidth: true
            title: qsTr("Not on metered networks")
            subtitle: qsTr("Mobile hotspots and other networks marked as metered.")
            checked: rows.appModel ? rows.appModel.avoidExpensiveNetworks : false
            onToggled: {
                if (rows.appModel)
                    rows.appModel.avoidExpensiveNetworks = checked
                checked = Qt.binding(() => rows.appModel ? rows.appModel.avoidExpensiveNetworks : false)
            }
        }
    }
    Divider {}
    Row {
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            RowLabel {
                Layout.fillWidth: true
                title: qsTr("Warn about accounts without recent backups")
                subtitle: qsTr("When an account goes this long without a successful backup. Tolm’s window shows it too.")
            }
            ComboBox {
                id: staleChoice
                objectName: "staleAfterDays"
                model: background.staleChoices
                textRole: "text"
                currentIndex: background.staleIndex
                Accessible.name: qsTr("Warn about accounts without recent backups")
                onActivated: (index) => background.chooseStale(index)
            }
        }
    }
}
