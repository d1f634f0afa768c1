import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

Pane {
    id: root
    width: 320
    height: 120
    palette: Theme.palette

    TolmButton {
        id: button
        objectName: "backUpButton"
        x: 10
        y: 10
        text: "Back Up Now"
        symbol: "arrow.clockwise"
        prominent: true
    }

    Rectangle {
        id: tipped
        x: 200
        y: 10
        width: 60
        height: 30
        color: "grey"
        PlainToolTip {
            id: plainTip
            delay: 0
            text: "<b>as written</b>"
        }
    }

    // Rows holding tooltips, made and destroyed as a result list does.
    Repeater {
        id: tippedRows
        model: 0
        delegate: Rectangle {
            width: 10
            height: 10
            PlainToolTip { text: "row " + index }
        }
    }

    SignalSpy {
        id: clicks
        target: button
        signalName: "clicked"
    }

    TestCase {
        name: "ComponentsBase"
        when: windowShown

        function test_darkSwitchesThePalette() {
            Theme.dark = false
            const light = String(Theme.palette.window)
            Theme.dark = true
            verify(String(Theme.palette.window) !== light)
            verify(Theme.insetGroupFill.a < 0.1)
            Theme.dark = false
            compare(String(Theme.palette.window), light)
        }

        function test_symbolTable() {
            compare(Symbols.icon("magnifyingglass"), "edit-find-symbolic")
            compare(Symbols.icon("no.such.symbol"), "")
            compare(button.icon.name, "view-refresh-symbolic")
        }

        function test_buttonClicksByMouseAndAccessibleName() {
            clicks.clear()
            mouseClick(button)
            compare(clicks.count, 1)
            compare(button.Accessible.name, "Back Up Now")
            button.enabled = false
            mouseClick(button)
            compare(clicks.count, 1)
            button.enabled = true
        }

        function test_plainToolTipShowsWhileItsParentIsHovered() {
            mouseMove(root, 5, 100)
            verify(!plainTip.visible)
            mouseMove(tipped, 30, 15)
            tryVerify(() => plainTip.visible)
            compare(plainTip.contentItem.textFormat, Text.PlainText)
            mouseMove(root, 5, 100)
            tryVerify(() => !plainTip.visible)
        }

        function test_rowsWithToolTipsComeAndGo() {
            for (let round = 0; round < 20; ++round) {
                tippedRows.model = 30 + round % 7
                wait(0)
                tippedRows.model = round % 3
                wait(0)
            }
            tippedRows.model = 0
            compare(tippedRows.count, 0)
        }

        function test_screenshots() {
            const paths = testSupport.shots(root, "components-base")
            compare(paths.length, 4)
            for (const path of paths)
                verify(path.length > 0)
        }
    }
}
