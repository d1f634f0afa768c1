import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The import sheet's progress line in the main window at its smallest,
// during the import of an mbox file large enough to take a while: the
// amount read and the total stand side by side from the first frame on,
// neither drawn over the other.
Item {
    id: root
    width: 300
    height: 200

    MailFiles { id: mailFiles }
    Component {
        id: navigationComponent
        MainNavigation {}
    }
    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        name: "ImportProgress"
        when: windowShown

        function test_theProgressLineKeepsItsTwoPartsApart() {
            const appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(appModel !== null, "the model starts")
            appModel.completeOnboarding()
            const navigation = navigationComponent.createObject(root, { appModel: appModel })
            const window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(() => window.visible && appModel.loaded && findChild(window, "mainView") !== null, 20000)
            window.width = window.minimumWidth
            window.height = window.minimumHeight
            const content = findChild(window, "contentView")
            // About 12 MB of letters.
            const file = mailFiles.writeMbox(testSupport.makeTempDir(), "big", 30000)
            navigation.importFiles([file], -1)
            tryVerify(() => navigation.importSheet !== null, 20000)
            tryVerify(() => content.importPopup !== null && content.importPopup.opened, 10000)
            const model = navigation.importSheet
            // A short name: the sheet keeps its width when the import starts,
            // so nothing but the progress line itself places its two parts.
            model.accountName = "Big"
            model.onlyOnThisComputer = true
            waitForRendering(window.contentItem)
            const sheet = content.importPopup.content
            const body = findChild(sheet, "runningBody")
            const read = findChild(sheet, "bytesRead")
            const total = findChild(sheet, "bytesTotal")
            verify(body !== null && read !== null && total !== null)
            model.start()
            let frames = 0
            let shot = false
            while (model.phaseKind !== 2) {
                waitForRendering(window.contentItem)
                if (!body.visible)
                    continue
                ++frames
                const a = read.mapToItem(sheet, 0, 0)
                const b = total.mapToItem(sheet, 0, 0)
                verify(read.width > 0 && read.contentWidth <= read.width + 0.5,
                       "frame " + frames + ": “" + read.text + "” is " + read.contentWidth + " wide in " + read.width)
                if (total.visible && total.text.length > 0) {
                    verify(total.contentWidth <= total.width + 0.5, "frame " + frames + ": “" + total.text + "” is whole")
                    verify(a.x + read.width <= b.x,
                           "frame " + frames + ": “" + read.text + "” at " + a.x + "–" + (a.x + read.width)
                           + ", “" + total.text + "” at " + b.x + "–" + (b.x + total.width))
                    if (!shot) {
                        testSupport.shots(findChild(sheet, "runningCard"), "import-running-smallest-window")
                        shot = true
                    }
                }
                if (frames > 2000)
                    break
            }
            verify(frames > 0, "the progress line showed during the import")
            tryVerify(() => model.phaseKind === 2, 120000, "the import ends")
            content.importPopup.dismiss()
            window.destroy()
        }
    }
}
