import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

// A sheet or a confirmation takes its own clicks, wheel turns and hover:
// a list of rows that select on a tap (as the search results do) lies under
// it, and nothing done on the sheet reaches a row.
Item {
    id: root
    width: 700
    height: 500

    property int taps: 0
    property var tapped: []

    ListView {
        id: list
        objectName: "pageList"
        anchors.fill: parent
        model: 60
        clip: true
        delegate: Rectangle {
            id: row
            required property int index
            objectName: "pageRow" + index
            width: ListView.view.width
            height: 32
            color: hover.hovered ? "lightsteelblue" : "white"
            HoverHandler { id: hover; objectName: "rowHover" }
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: { root.taps += 1; root.tapped = root.tapped.concat([row.index]) }
            }
        }
    }

    Component {
        id: sheetPopup
        WindowSheetPopup {}
    }
    // A sheet like the restore sheet: a switch row across its width.
    Component {
        id: toggleSheet
        Item {
            signal dismissed()
            function cancel() { dismissed() }
            implicitWidth: 520
            implicitHeight: 260
            ToggleRow {
                objectName: "stillOnServer"
                x: 24
                y: 100
                width: parent.width - 48
                title: "Also restore what is still on the server"
            }
        }
    }
    Component {
        id: dialogComponent
        WindowDialog {
            title: "Stop backing up?"
            standardButtons: Dialog.Cancel
            Label { text: "The saved mail stays on this computer."; textFormat: Text.PlainText }
        }
    }

    TestCase {
        name: "ModalSheet"
        when: windowShown

        function rowUnder(item, x, y) {
            const at = item.mapToItem(list.contentItem, x, y)
            return list.itemAt(at.x, at.y)
        }

        function openSheet() {
            const popup = sheetPopup.createObject(root, { sheet: toggleSheet })
            popup.open()
            tryCompare(popup, "opened", true)
            return popup
        }

        // Each place on the sheet, and each button: the row under it stays
        // as it was.
        function test_a_click_on_a_sheet_reaches_no_row_data() {
            return [
                { tag: "the switch row's title", target: "stillOnServerLabel", button: Qt.LeftButton, flips: true },
                { tag: "the switch", target: "stillOnServerSwitch", button: Qt.LeftButton, flips: true },
                { tag: "the switch row, right button", target: "stillOnServerLabel", button: Qt.RightButton, flips: false },
                { tag: "the sheet's empty space", target: "", button: Qt.LeftButton, flips: false },
            ]
        }
        function test_a_click_on_a_sheet_reaches_no_row(data) {
            root.taps = 0
            root.tapped = []
            const popup = openSheet()
            const toggle = findChild(popup.content, "stillOnServer")
            const target = data.target.length > 0 ? findChild(popup.content, data.target) : popup.content
            verify(target !== null, data.target)
            const x = data.target.length > 0 ? target.width / 2 : 10
            const y = data.target.length > 0 ? target.height / 2 : 10
            verify(rowUnder(target, x, y) !== null, "a row lies under the place clicked")
            mouseClick(target, x, y, data.button)
            compare(toggle.checked, data.flips, "the sheet's control does what it says")
            compare(root.taps, 0, "rows tapped under the sheet: " + JSON.stringify(root.tapped))
            popup.dismiss()
            tryVerify(() => root.taps === 0 && list.enabled)
            // Once the sheet is gone the rows take their clicks again.
            mouseClick(list, 40, 40)
            compare(root.tapped, [1])
        }

        function test_the_wheel_and_the_pointer_over_a_sheet_stay_on_it() {
            const popup = openSheet()
            const before = list.contentY
            mouseMove(popup.content, 30, 30)
            mouseWheel(popup.content, 30, 30, 0, -360)
            wait(50)
            compare(list.contentY, before, "the list under the sheet scrolled")
            const row = rowUnder(popup.content, 30, 30)
            verify(row !== null)
            const hover = findChild(row, "rowHover")
            compare(hover.hovered, false, "the row under the pointer shows it hovered")
            popup.dismiss()
            tryVerify(() => list.enabled)
            mouseWheel(list, 30, 30, 0, -360)
            tryVerify(() => list.contentY > before, 5000, "the list scrolls once the sheet is gone")
            list.contentY = before
        }

        // A confirmation over a sheet: a click on it reaches neither the
        // sheet under it nor the page; once it closes, the sheet takes its
        // clicks again and the page still takes none.
        function test_a_confirmation_over_a_sheet_takes_its_own_clicks() {
            root.taps = 0
            const popup = openSheet()
            const toggle = findChild(popup.content, "stillOnServer")
            const dialog = dialogComponent.createObject(root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const label = findChild(popup.content, "stillOnServerLabel")
            const onDialog = dialog.contentItem.mapFromItem(label, label.width / 2, label.height / 2)
            // The dialog's body lies over the switch row.
            verify(dialog.contentItem.contains(onDialog), "the dialog covers the switch row at " + JSON.stringify(onDialog))
            mouseClick(dialog.contentItem, onDialog.x, onDialog.y)
            compare(toggle.checked, false, "the sheet under the confirmation took the click")
            compare(root.taps, 0)
            dialog.close()
            tryCompare(dialog, "visible", false)
            mouseClick(label, label.width / 2, label.height / 2)
            compare(toggle.checked, true, "the sheet takes its clicks again")
            compare(root.taps, 0)
            dialog.destroy()
            popup.dismiss()
            tryVerify(() => list.enabled)
        }
    }
}
