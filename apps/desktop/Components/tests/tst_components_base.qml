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

        function test_screenshots() {
            const paths = testSupport.shots(root, "components-base")
            compare(paths.length, 4)
            for (const path of paths)
                verify(path.length > 0)
        }
    }
}
