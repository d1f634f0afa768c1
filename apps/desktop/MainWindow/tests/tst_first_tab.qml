import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The keyboard in a main window that has just opened: the first Tab puts it
// on the first control in reading order, the sidebar's first row, and that
// row shows its focus ring.
Item {
    id: root
    width: 300
    height: 200

    Component {
        id: navigationComponent
        MainNavigation {}
    }
    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        name: "FirstTab"
        when: windowShown

        function test_theFirstTabShowsWhereTheKeyboardIs() {
            const appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(appModel !== null, "the model starts")
            appModel.completeOnboarding()
            const navigation = navigationComponent.createObject(root, { appModel: appModel })
            const window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(() => window.visible && appModel.loaded && findChild(window, "mainView") !== null, 20000)
            // At the smallest size.
            window.width = window.minimumWidth
            window.height = window.minimumHeight
            verify(WindowKeys.activate(window))
            waitForRendering(window.contentItem)
            verify(WindowKeys.click(window, Qt.Key_Tab, Qt.NoModifier))
            tryVerify(() => window.activeFocusItem !== null && window.activeFocusItem.objectName === "overviewRow", 5000,
                      "the keyboard is on " + (window.activeFocusItem ? window.activeFocusItem.objectName : "nothing"))
            const row = window.activeFocusItem
            verify(row.visualFocus, "the row knows the keyboard brought the focus")
            const ring = findChild(row, "sidebarRowFocusRing")
            verify(ring !== null, "the row has a focus ring")
            tryVerify(() => ring.visible && ring.width > row.width && ring.height > row.height, 5000, "the ring shows")
            const sidebar = findChild(window, "sidebar")
            const place = ring.mapToItem(sidebar, 0, 0)
            verify(place.x >= 0 && place.y >= 0 && place.x + ring.width <= sidebar.width,
                   "the ring lies inside the sidebar: " + JSON.stringify(place) + " " + ring.width)
            testSupport.shots(window.contentItem, "main-window-first-tab")
            window.destroy()
        }

        // A destination's row shows the keyboard as every other sidebar row
        // does, with the same ring.
        function test_aDestinationRowShowsWhereTheKeyboardIs() {
            const home = testSupport.makeTempDir()
            const appModel = testSupport.makeAppModel(home)
            verify(appModel !== null, "the model starts")
            appModel.completeOnboarding()
            verify(testSupport.addFolderDestination(appModel, home + "/backups"))
            const navigation = navigationComponent.createObject(root, { appModel: appModel })
            const window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(() => window.visible && appModel.loaded && findChild(window, "mainView") !== null, 20000)
            const destinationsHeader = findChild(window, "destinationsHeader")
            tryVerify(() => destinationsHeader.visible, 20000, "the sidebar lists the destination")
            verify(WindowKeys.activate(window))
            waitForRendering(window.contentItem)
            // Tab by Tab from the first row until the keyboard is on the
            // destination's row.
            let row = null
            for (let step = 0; step < 12 && row === null; ++step) {
                verify(WindowKeys.click(window, Qt.Key_Tab, Qt.NoModifier))
                wait(20)
                const focused = window.activeFocusItem
                if (focused && focused.objectName.startsWith("destinationRow-"))
                    row = focused
            }
            verify(row !== null, "Tab reaches the destination's row")
            verify(row.visualFocus)
            const ring = findChild(row, "sidebarRowFocusRing")
            verify(ring !== null, "the destination's row has the sidebar's focus ring")
            tryVerify(() => ring.visible && ring.width > row.width && ring.height > row.height, 5000, "the ring shows")
            testSupport.shots(window.contentItem, "main-window-destination-focus")
            window.destroy()
        }
    }
}
