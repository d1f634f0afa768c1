import QtQuick
import QtTest
import Tolm
import TolmTest

// A first start on a data disk that is already full: the window says so and
// where, instead of opening for ever, and Try Again opens it once there is
// room.
Item {
    id: root
    width: 900
    height: 640

    FullDisk { id: disk }
    MainNavigation { id: navigation }

    Component {
        id: contentComponent
        ContentView { anchors.fill: parent }
    }

    TestCase {
        name: "StartFailure"
        when: windowShown

        function test_aFullDiskAtTheStart() {
            if (!disk.canMount())
                skip("mounting a small disk needs root")
            // ctest runs each file in a process of its own; a run of several
            // files in one process skips this one.
            if (disk.engineStarted())
                skip("needs a process whose engine has not started")
            const model = disk.makeModel(testSupport.makeTempDir())
            verify(model !== null)
            verify(model.startFailed)
            navigation.appModel = model
            const content = createTemporaryObject(contentComponent, root, { appModel: model, navigation: navigation })
            tryCompare(content, "phase", "failed")
            compare(findChild(content, "openFailedTitle").text, "The disk with Tolm’s data is full")
            const text = findChild(content, "openFailedText").text
            // The room it needs, and that it opens by itself once there is room.
            verify(text.indexOf("Almost no space is left on the disk that holds Tolm’s data. Free up space until at "
                                + "least ") === 0, text)
            verify(text.indexOf(" is free: Tolm then opens by itself.") > 0, text)
            verify(text.indexOf("/tolm/data") > 0, "where the data lies: " + text)
            verify(!findChild(content, "openingSpinner").visible)
            compare(findChild(content, "errorAlert").opened, false)
            testSupport.shots(content, "start-disk-full")

            verify(disk.makeRoom())
            mouseClick(findChild(content, "retryOpenButton"))
            tryCompare(content, "phase", "welcome", 30000)
            verify(!model.startFailed)
        }
    }
}
