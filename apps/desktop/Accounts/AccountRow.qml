// One account on the overview page: provider tile, name and address line,
// status pill and a menu of further actions; then a one-line summary of
// what is saved; then the account's status blocks. The values come from the
// accounts list (`record`, `view`); every menu item and block button calls
// one callback of `actions`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: accountRow

    property var record: ({})
    property var view: ({})
    // A backup can start at all now (the app model started, the engine idle).
    property bool canBackUp: true
    property AccountRowActions actions: AccountRowActions {}
    readonly property alias menu: rowMenu

    spacing: 10
    Layout.fillWidth: true
    Accessible.role: Accessible.Grouping
    Accessible.name: record.label || ""

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 12
        spacing: 12

        // Everything hangs from the top, the pill and the button centred on
        // the tile: the labels wrap, and a row laid out before its width was
        // known could otherwise keep centring on the height of the narrow
        // first pass (the tile and pill sinking into the line below).
        ProviderTile {
            id: tile
            Layout.alignment: Qt.AlignTop
            symbol: accountRow.view.providerSymbol || ""
            size: 32
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: (accountRow.record.label || "") + "\n" + (accountRow.view.addressLine || "")
            Label {
                objectName: "accountRowLabel"
                Layout.fillWidth: true
                text: accountRow.record.label || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                objectName: "accountRowAddress"
                Layout.fillWidth: true
                text: accountRow.view.addressLine || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        Item { Layout.preferredWidth: 8 }
        StatusPill {
            objectName: "accountRowPill"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, (tile.height - implicitHeight) / 2)
            title: accountRow.view.pillTitle || ""
            symbol: accountRow.view.pillSymbol || ""
            colorName: accountRow.view.pillTint || "secondary"
        }
        ToolButton {
            id: moreButton
            objectName: "accountRowMenuButton"
            implicitWidth: 24
            implicitHeight: 24
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, (tile.height - implicitHeight) / 2)
            icon.name: Symbols.icon("ellipsis")
            icon.color: Theme.secondaryText
            ToolTip.text: qsTr("More actions for this account")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            Accessible.name: qsTr("More actions for %1").arg(accountRow.record.label || "")
            Accessible.onPressAction: clicked()
            onClicked: rowMenu.popup(moreButton, 0, moreButton.height)
        }
    }

    Label {
        objectName: "accountRowMeta"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        text: accountRow.view.metaLine || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }

    AccountStatusBlocks {
        id: blocksView
        // Bound, so that the row shrinks as soon as blocks go away.
        Layout.preferredHeight: blocksView.implicitHeight
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 12
        blocks: accountRow.view.rowBlocks || []
        actions: accountRow.actions
    }

    EntryMenu {
        id: rowMenu
        objectName: "accountRowMenu"
        namePrefix: "rowMenu_"
        entries: accountRow.view.rowMenu || []
        allows: entry => entry.id !== "backUpNow" || accountRow.canBackUp
        onChosen: id => accountRow.actions.call(id)
    }
}
