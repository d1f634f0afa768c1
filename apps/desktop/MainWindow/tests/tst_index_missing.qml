import QtQuick
import QtTest
import Tolm
import TolmTest

// The index file gone while the archive holds saved mail, at the start or
// while the window runs: the window says that the index file is missing,
// that the saved mail is untouched and which file it is, with no spinner
// and no alert over it; no new index appears.
Item {
    id: root
    width: 980
    height: 640

    MissingIndex { id: missing }
    MainNavigation { id: navigation }

    Component {
        id: contentComponent
        ContentView { anchors.fill: parent }
    }

    TestCase {
        name: "IndexMissing"
        when: windowShown

        function saysTheIndexIsMissing(content) {
            tryCompare(content, "phase", "failed")
            compare(findChild(content, "openFailedTitle").text, "Tolm’s index file is missing")
            const text = findChild(content, "openFailedText").text
            verify(text.indexOf("The mail saved in the archive is untouched. Tolm doesn’t make a new, empty index") === 0,
                   text)
            verify(text.indexOf("/store/index.sqlite") > 0, "which file: " + text)
            verify(!findChild(content, "openingSpinner").visible)
            compare(findChild(content, "errorAlert").opened, false)
        }

        function test_anArchiveWithoutItsIndexAtTheStart() {
            const home = testSupport.makeTempDir()
            const model = missing.makeModel(home, true)
            verify(model !== null)
            verify(model.startFailed)
            navigation.appModel = model
            const content = createTemporaryObject(contentComponent, root, { appModel: model, navigation: navigation })
            saysTheIndexIsMissing(content)
            verify(!missing.indexExists(home))
            testSupport.shots(content, "start-index-missing")
        }

        function test_theIndexDeletedWhileTheWindowRuns() {
            const home = testSupport.makeTempDir()
            const model = missing.makeModel(home, false)
            verify(model !== null)
            tryCompare(model, "loaded", true)
            navigation.appModel = model
            const content = createTemporaryObject(contentComponent, root, { appModel: model, navigation: navigation })
            tryCompare(content, "phase", "welcome")
            missing.removeIndex(home)
            saysTheIndexIsMissing(content)
        }
    }
}
