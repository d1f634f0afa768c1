// The sanitised HTML body of one message in a locked-down web view (the
// preview's own off-the-record profile, no scripts, nothing from the
// network, inline images of this message only), with a find bar across the
// top. The Edit › Find commands reach it while the message or its find bar
// has the keyboard focus (performFindAction): Find… shows the bar, Find
// Next and Find Previous (also F3 and Shift+F3 here) go to the next and
// previous match, Use Selection for Find searches for the text selected in
// the message; a command with nothing to act on beeps. Escape closes the
// bar and gives the message the keyboard again. Links are never followed
// here: the preview asks first.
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

    // Shows the bar, finding again what it held when it was closed.
    function showFind() {
        findBar.visible = true
        findField.forceActiveFocus()
        findField.selectAll()
        if (findField.text.length > 0)
            web.findText(findField.text)
    }
    function hideFind() {
        findBar.visible = false
        web.findText("")
        matches = -1
        web.forceActiveFocus()
    }
    function find(backward) {
        if (findField.text.length === 0) {
            WindowSupport.beep()
            return
        }
        web.findText(findField.text, backward ? WebEngineView.FindBackward : 0)
    }
    // The text selected in the message becomes what the bar finds.
    function useSelectionForFind() {
        web.runJavaScript("window.getSelection().toString()", WebEngineScript.ApplicationWorld, function (text) {
            // Across lines, as one line: the bar finds within the text flow.
            const selected = text === undefined || text === null ? "" : String(text).replace(/\s+/g, " ").trim()
            if (selected.length === 0) {
                WindowSupport.beep()
                return
            }
            findBar.visible = true
            findField.text = selected
            web.findText(selected)
        })
    }

    // The find commands of the main menu: 1 shows the find bar, 2 finds the
    // next match, 3 the previous one, 7 uses the selection; any other
    // action beeps.
    function performFindAction(action) {
        switch (action) {
        case 1: showFind(); break
        case 2: find(false); break
        case 3: find(true); break
        case 7: useSelectionForFind(); break
        default: WindowSupport.beep()
        }
    }

    // F3 beside the menu's Ctrl+G, while the message has the keyboard.
    Shortcut {
        sequences: ["F3"]
        enabled: view.activeFocus || web.activeFocus || findField.activeFocus
        onActivated: view.performFindAction(2)
    }
    Shortcut {
        sequences: ["Shift+F3"]
        enabled: view.activeFocus || web.activeFocus || findField.activeFocus
        onActivated: view.performFindAction(3)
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
