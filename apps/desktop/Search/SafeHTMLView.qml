// The sanitised HTML body of one message in a locked-down web view (the
// preview's own off-the-record profile, no scripts, nothing from the
// network, inline images of this message only), with a find bar across the
// top: Ctrl+F shows it, F3 / Ctrl+G find the next match, Shift+F3 /
// Ctrl+Shift+G the previous one, Escape closes it and gives the message the
// keyboard again. Links are never followed here: the preview asks first.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine

Item {
    id: view

    property MessagePreviewModel preview
    readonly property alias web: web
    readonly property alias findBar: findBar
    property int matches: -1
    property int activeMatch: 0

    function showFind() {
        findBar.visible = true
        findField.forceActiveFocus()
        findField.selectAll()
    }
    function hideFind() {
        findBar.visible = false
        web.findText("")
        matches = -1
        web.forceActiveFocus()
    }
    function find(backward) {
        if (findField.text.length === 0) {
            showFind()
            return
        }
        web.findText(findField.text, backward ? WebEngineView.FindBackward : 0)
    }

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: view.visible
        onActivated: view.showFind()
    }
    Shortcut {
        sequences: ["F3", "Ctrl+G"]
        enabled: view.visible
        onActivated: view.find(false)
    }
    Shortcut {
        sequences: ["Shift+F3", "Ctrl+Shift+G"]
        enabled: view.visible
        onActivated: view.find(true)
    }

    Rectangle {
        id: findBar
        objectName: "findBar"
        visible: false
        width: view.width
        height: visible ? findRow.implicitHeight + 12 : 0
        color: Theme.window
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.hairline; color: Theme.separator }

        RowLayout {
            id: findRow
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            TextField {
                id: findField
                objectName: "findField"
                Layout.fillWidth: true
                placeholderText: qsTr("Find in message")
                Accessible.name: qsTr("Find in message")
                onTextChanged: web.findText(text)
                Keys.onReturnPressed: event => view.find((event.modifiers & Qt.ShiftModifier) !== 0)
                Keys.onEscapePressed: view.hideFind()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "findCount"
                visible: view.matches >= 0 && findField.text.length > 0
                text: view.matches === 0 ? qsTr("Not found")
                                         : qsTr("%1 of %2").arg(view.activeMatch).arg(view.matches)
                color: Theme.secondaryText
                font.pixelSize: Theme.calloutSize
            }
            TolmButton {
                objectName: "findPrevious"
                symbol: "chevron.up"
                display: AbstractButton.IconOnly
                text: qsTr("Previous Match")
                onClicked: view.find(true)
            }
            TolmButton {
                objectName: "findNext"
                symbol: "chevron.down"
                display: AbstractButton.IconOnly
                text: qsTr("Next Match")
                onClicked: view.find(false)
            }
            TolmButton {
                objectName: "findDone"
                text: qsTr("Done")
                onClicked: view.hideFind()
            }
        }
    }

    WebEngineView {
        id: web
        objectName: "messageWeb"
        y: findBar.height
        width: view.width
        height: Math.max(view.height - findBar.height, 0)
        backgroundColor: "white"
        Accessible.name: qsTr("Message body")
        Component.onCompleted: if (view.preview) view.preview.attachView(web)
        onNavigationRequested: request => view.preview.host.policy.decide(request)
        onNewWindowRequested: request => view.preview.host.policy.routeNewWindow(request)
        onContextMenuRequested: request => request.accepted = true
        onFindTextFinished: result => {
            view.matches = result.numberOfMatches
            view.activeMatch = result.activeMatch
        }
        onLoadingChanged: loadingInfo => {
            if (loadingInfo.status === WebEngineView.LoadStartedStatus) {
                view.matches = -1
                if (findBar.visible && findField.text.length > 0)
                    Qt.callLater(() => web.findText(findField.text))
            }
        }
    }
}
