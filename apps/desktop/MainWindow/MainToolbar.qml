// The toolbar above the main window's pages: "Search" and "Add Account…"
// once there are accounts, and one prominent button, "Back Up All" when a
// server account exists, else "Add Account". It shows nothing on an account
// page and on the Search page (they have their own).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ToolBar {
    id: toolbar

    property AppModel appModel
    property MainNavigation navigation
    // The dashboard's accounts, of every kind.
    property int accountCount: 0

    readonly property bool shown: navigation !== null && navigation.selectionKind !== "account"
                                  && navigation.selectionKind !== "search"
    readonly property bool hasBackedUpAccounts: appModel !== null && appModel.hasBackedUpAccounts

    objectName: "mainToolbar"
    visible: shown
    palette: Theme.palette
    padding: 8
    leftPadding: 16
    rightPadding: 16
    implicitHeight: 48
    background: Rectangle {
        color: Theme.window
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Theme.hairline
            color: Theme.separator
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8
        Item { Layout.fillWidth: true }
        TolmButton {
            objectName: "toolbarSearchButton"
            visible: toolbar.accountCount > 0
            text: qsTr("Search")
            symbol: "magnifyingglass"
            flat: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Search the saved mail")
            onClicked: {
                toolbar.navigation.select("search")
                toolbar.navigation.focusSearchField = true
            }
        }
        TolmButton {
            objectName: "toolbarAddAccountButton"
            visible: toolbar.accountCount > 0 && toolbar.hasBackedUpAccounts
            text: qsTr("Add Account…")
            symbol: "plus"
            flat: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Add an email account")
            onClicked: toolbar.navigation.requestAddAccount()
        }
        TolmButton {
            objectName: "toolbarBackUpAllButton"
            visible: toolbar.hasBackedUpAccounts
            text: qsTr("Back Up All")
            symbol: "arrow.clockwise"
            prominent: true
            enabled: toolbar.navigation !== null && toolbar.navigation.modelStarted && !toolbar.appModel.engineBusy
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Back up every account now")
            onClicked: toolbar.navigation.backUpAll()
        }
        TolmButton {
            objectName: "toolbarAddFirstAccountButton"
            visible: !toolbar.hasBackedUpAccounts
            text: qsTr("Add Account")
            symbol: "plus"
            prominent: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Add an email account")
            onClicked: toolbar.navigation.requestAddAccount()
        }
    }
}
