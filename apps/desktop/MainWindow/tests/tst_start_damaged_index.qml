import QtQuick
import QtTest
import Tolm
import TolmTest

// A start on an index file that is damaged: the window says that the index
// is damaged, that the saved mail is untouched and which file it is, and
// shows no spinner and no second alert.
Item {
    id: root
    width: 980
    height: 640

    DamagedIndex { id: damaged }
    MainNavigation { id: navigation }

    Component {
        id: contentComponent
        ContentView { anchors.fill: parent }
    }

    TestCase {
        name: "StartDamagedIndex"
        when: windowShown

        function test_aDamagedIndexAtTheStart() {
            const model = damaged.makeModel(testSupport.makeTempDir())
            verify(model !== null)
            verify(model.startFailed)
            navigation.appModel = model
            const content = createTemporaryObject(contentComponent, root, { appModel: model, navigation: navigation })
            tryCompare(content, "phase", "failed")
            compare(findChild(content, "openFailedTitle").text, "Tolm’s index file is damaged")
            const text = findChild(content, "openFailedText").text
            verify(text.indexOf("The mail saved in the archive is untouched.") === 0, text)
            verify(text.indexOf("/store/index.sqlite") > 0, "which file: " + text)
            verify(!findChild(content, "openingSpinner").visible)
            compare(findChild(content, "errorAlert").opened, false)
            testSupport.shots(content, "start-index-damaged")
        }
    }
}
