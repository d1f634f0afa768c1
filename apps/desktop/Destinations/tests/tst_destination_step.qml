import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The where-to-save step over the real application model and engine.
Item {
    id: root
    width: 800
    height: 800

    Component {
        id: stepComponent
        DestinationStep { width: 640; height: 720 }
    }

    QtObject {
        id: session
        property var noted: []
        function noteAdded(id) { noted = noted.concat([id]) }
    }

    TestCase {
        name: "DestinationStep"
        when: windowShown

        property var model: null

        function initTestCase() {
            DestinationPeers.useKeyring()
            model = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(model !== null)
        }

        function test_choosingWhereTheNewAccountGoes() {
            const step = createTemporaryObject(stepComponent, root, { appModel: model, session: session })
            const continueButton = findChild(step, "stepContinueButton")
            verify(!continueButton.enabled, "nothing chosen yet")

            // Only on this computer: the warning names "this account".
            const only = findChild(step, "onlyOnThisComputer")
            mouseClick(only)
            verify(step.choice.onlyOnThisMac)
            verify(continueButton.enabled)
            testSupport.shots(step, "destinations-step-only-here")
            mouseClick(only)
            verify(!continueButton.enabled)

            // A folder added from the step: no account yet, noted, chosen.
            const folder = testSupport.makeTempDir() + "/Disk"
            verify(DestinationPeers.makeFolder(folder))
            step.addFolder(folder)
            const popup = findChild(step, "stepFolderPopup")
            tryVerify(() => popup.sheetItem !== null)
            mouseClick(findChild(popup.sheetItem, "folderAddButton"))
            tryVerify(() => !popup.visible, 20000)
            tryVerify(() => step.list.count === 1, 5000)
            const id = step.list.firstId()
            compare(session.noted, [id])
            compare(step.list.row(id).accountIds.length, 0)
            verify(step.choice.isChosen(id))
            verify(continueButton.enabled)
            compare(step.choice.sinkIds, [id])
            verify(findChild(step, "option-local").selected)

            // A paused destination is turned on first, then chosen.
            mouseClick(findChild(step, "entryCheck" + id))
            verify(!step.choice.isChosen(id))
            step.list.setInUse(id, false)
            tryVerify(() => step.list.row(id).inUse === false, 10000)
            verify(!continueButton.enabled)
            mouseClick(findChild(step, "entryCheck" + id))
            compare(step.pending, id)
            verify(!step.choice.isChosen(id), "not chosen while it is paused")
            tryVerify(() => step.choice.isChosen(id), 10000)
            compare(step.pending, 0)
            verify(continueButton.enabled)
            testSupport.shots(step, "destinations-step")
        }
    }
}
