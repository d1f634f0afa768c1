import QtQuick
import QtTest
import Tolm
import TolmTest

Item {
    DashboardFixture { id: fixture }
    QtObject { id: nav; function select(kind, id) {} }

    TestCase {
        name: "Tray"

        // Offscreen, like a desktop without a tray: no icon, and the
        // program quits with its last window so it never lingers unseen.
        function test_withoutATrayTheProgramQuitsWithItsLastWindow() {
            const model = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(model !== null)
            fixture.setQuitsWithLastWindow(false)
            compare(fixture.installTray(model, nav), false)
            compare(fixture.quitsWithLastWindow(), true)
        }
    }
}
