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

        // As wide as the setup's other steps: at most 700, centred, 48 at
        // the sides of a narrow window.
        function test_theStepIsAsWideAsTheOtherSteps_data() {
            return [{ tag: "wide", width: 1180, cards: 700 }, { tag: "narrow", width: 640, cards: 640 - 96 }]
        }
        function test_theStepIsAsWideAsTheOtherSteps(data) {
            const step = createTemporaryObject(stepComponent, root, { appModel: model, session: session, width: data.width })
            const card = findChild(step, "option-local")
            verify(card !== null)
            tryCompare(card, "width", data.cards)
            const left = card.mapToItem(step, 0, 0).x
            compare(left, (data.width - data.cards) / 2, "centred")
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
            session.noted = []
            const before = step.list.count
            const folder = testSupport.makeTempDir() + "/Disk"
            verify(DestinationPeers.makeFolder(folder))
            step.addFolder(folder)
            const popup = findChild(step, "stepFolderPopup")
            tryVerify(() => popup.sheetItem !== null)
            mouseClick(findChild(popup.sheetItem, "folderAddButton"))
            tryVerify(() => !popup.visible, 20000)
            tryVerify(() => session.noted.length === 1 && step.list.count === before + 1, 5000)
            const id = session.noted[0]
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

        function test_cardsAndAnAddCancelledWhileItRuns() {
            const step = createTemporaryObject(stepComponent, root, { appModel: model, session: session })
            session.noted = []
            // The bucket card without buckets opens the S3 sheet.
            mouseClick(findChild(findChild(step, "option-s3"), "optionCardChoice"))
            const s3 = findChild(step, "stepS3Popup")
            tryVerify(() => s3.visible && s3.sheetItem !== null)
            compare(s3.sheetItem.adder.accountIds, [], "a bucket from the step serves no account yet")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !s3.visible)

            // An add cancelled while it runs is still noted and chosen.
            const folder = testSupport.makeTempDir() + "/Late"
            verify(DestinationPeers.makeFolder(folder))
            const before = step.list.count
            step.addFolder(folder)
            const popup = findChild(step, "stepFolderPopup")
            tryVerify(() => popup.sheetItem !== null)
            mouseClick(findChild(popup.sheetItem, "folderAddButton"))
            mouseClick(findChild(popup.sheetItem, "folderCancelButton"))
            tryVerify(() => !popup.visible)
            tryVerify(() => session.noted.length === 1, 20000)
            const id = session.noted[0]
            verify(step.choice.isChosen(id))
            tryVerify(() => step.list.count === before + 1, 5000)

            // A card whose destinations hold a chosen one changes nothing;
            // otherwise its first destination is chosen.
            const card = findChild(findChild(step, "option-local"), "optionCardChoice")
            const chosenBefore = step.choice.sinkIds
            mouseClick(card)
            compare(step.choice.sinkIds, chosenBefore)
            for (const row of step.list.rows())
                step.choice.set(row.sinkId, false)
            mouseClick(card)
            tryVerify(() => step.choice.isChosen(step.list.rows().filter((row) => row.kind === "local")[0].sinkId))
        }

        // A bucket the step added, whose write test found versioning off:
        // its check box is drawn beside its line, clear of the warning
        // under it, and ticking it changes the choice.
        function test_aBucketRowCanBeReadAndTicked_data() {
            // The narrow one as the smallest window gives the step.
            return [{ tag: "wide", width: 640 }, { tag: "narrow", width: 420 }]
        }
        function test_aBucketRowCanBeReadAndTicked(data) {
            if (DestinationPeers.value("TOLM_TEST_S3_ENDPOINT") === "") {
                verify(!DestinationPeers.required(), "the S3 peer is not running")
                skip("the S3 peer is not running")
            }
            const step = createTemporaryObject(stepComponent, root, { appModel: model, session: session,
                                                                      width: data.width })
            session.noted = []
            step.add("s3")
            const s3 = findChild(step, "stepS3Popup")
            tryVerify(() => s3.visible && s3.sheetItem !== null)
            DestinationPeers.submitToPeer(s3.sheetItem.adder, DestinationPeers.value("TOLM_TEST_S3_SECRET_KEY"),
                                          DestinationPeers.value("TOLM_TEST_S3_REGION"))
            tryVerify(() => !s3.visible, 30000, "the bucket is added")
            tryVerify(() => session.noted.length === 1, 20000)
            const id = session.noted[0]
            tryVerify(() => step.list.row(id).warns === true, 20000, "the versioning note")
            tryVerify(() => findChild(step, "entryCheck" + id) !== null && findChild(step, "entryCheck" + id).visible)
            waitForRendering(step)
            const box = findChild(step, "entryCheck" + id)
            const mark = box.indicator
            verify(mark.visible && mark.width > 0 && mark.height > 0, "the check mark is drawn")
            const markArea = mark.mapToItem(step, 0, 0, mark.width, mark.height)
            const label = findChild(step, "entryWhere" + id)
            verify(label.text.indexOf("Tolm can write here") > 0, label.text)
            const textArea = label.mapToItem(step, 0, 0, label.width, label.height)
            verify(markArea.x + markArea.width <= textArea.x, "the mark stands left of the line")
            verify(label.contentHeight <= label.height + 0.5, "the line has its whole height: "
                   + label.contentHeight + " in " + label.height)
            const note = findChild(box.parent.parent, "protectionNote")
            verify(note !== null && note.visible)
            const noteArea = note.mapToItem(step, 0, 0, note.width, note.height)
            verify(textArea.y + textArea.height <= noteArea.y + 0.5, "the line stands above the warning: "
                   + JSON.stringify(textArea) + " " + JSON.stringify(noteArea))
            verify(markArea.y + markArea.height <= noteArea.y + 0.5, "the mark stands above the warning")
            testSupport.shots(step, "destinations-step-bucket-" + data.tag)

            const chosen = step.choice.isChosen(id)
            mouseClick(findChild(step, "entryCheck" + id).indicator)
            tryVerify(() => step.choice.isChosen(id) === !chosen, 5000, "ticking changes the choice")
            mouseClick(findChild(step, "entryCheck" + id).indicator)
            tryVerify(() => step.choice.isChosen(id) === chosen, 5000)
            // A tap on the line ticks it too.
            mouseClick(findChild(step, "entryWhere" + id))
            tryVerify(() => step.choice.isChosen(id) === !chosen, 5000, "the line ticks the box")
            // The other tests expect no bucket.
            let removed = false
            step.list.remove(id, () => { removed = true })
            tryVerify(() => removed && !step.list.contains(id), 20000, "the bucket removed")
        }
    }
}
