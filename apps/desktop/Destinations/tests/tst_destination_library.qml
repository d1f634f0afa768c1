import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The destination library page over the real application model and engine:
// folders added, found again and refused, renamed, routed and removed.
Item {
    id: root
    width: 900
    height: 760

    // SetupProblem cases the tests look for.
    readonly property int destinationExists: 20

    Component {
        id: pageComponent
        DestinationLibraryView { width: 700; height: 700 }
    }

    TestCase {
        id: test
        name: "DestinationLibrary"
        when: windowShown

        property var model: null
        property var page: null
        property string home: ""

        function initTestCase() {
            home = testSupport.makeTempDir()
            model = testSupport.makeAppModel(home)
            verify(model !== null, "the application model started")
        }

        function init() {
            page = createTemporaryObject(pageComponent, root, { appModel: test.model })
            verify(page)
        }

        function find(name, from) {
            return findChild(from || page, name)
        }

        // A folder sheet for `folder` filled in, then "Test and Add".
        function addFolder(folder) {
            page.addFolder(folder)
            const popup = find("folderPopup")
            tryVerify(() => popup.sheetItem !== null)
            return popup
        }

        function test_1_emptyLibraryAndAFolderAdded() {
            compare(page.list.count, 0)
            verify(find("emptyLibrary").visible)
            verify(!find("testAgainButton").enabled)
            verify(!find("removeButton").enabled)
            verify(!find("accountsGroup").visible)

            const folder = testSupport.makeTempDir()
            const popup = addFolder(folder)
            const sheet = popup.sheetItem
            compare(find("folderPath", sheet).text, folder)
            testSupport.shots(sheet, "destinations-folder-sheet")
            mouseClick(find("folderAddButton", sheet))

            // The add ends, the sheet closes and the accounts sheet follows.
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible && accounts.sheetItem !== null, 20000)
            verify(!popup.visible)
            tryVerify(() => page.list.count === 1, 5000)
            compare(page.selectedId, page.list.firstId())
            const row = page.list.row(page.selectedId)
            compare(row.label, folder.split("/").pop())
            compare(row.kind, "local")
            verify(row.meta.indexOf(folder) >= 0, row.meta)
            verify(!row.warns)
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)
            verify(find("accountsGroup").visible)
        }

        function test_2_theSameFolderAgainIsTheExistingOne() {
            tryVerify(() => page.list.count >= 1, 5000)
            const existingId = page.list.firstId()
            const folder = page.list.row(existingId).location
            const link = testSupport.makeTempDir() + "/link"
            verify(DestinationPeers.makeSymlink(folder, link))
            const sameFolders = [folder + "/", link]
            for (const same of sameFolders) {
                page.selectedId = 0
                const popup = addFolder(same)
                mouseClick(find("folderAddButton", popup.sheetItem))
                tryVerify(() => !popup.visible, 20000, same)
                compare(page.selectedId, existingId, same)
                verify(!find("accountsPopup").visible, "no accounts sheet for " + same)
            }
            compare(page.list.count, 1)
        }

        function test_3_aFolderInsideADestinationIsRefused() {
            tryVerify(() => page.list.count >= 1, 5000)
            const inner = page.list.row(page.list.firstId()).location + "/inner"
            verify(DestinationPeers.makeFolder(inner))
            const popup = addFolder(inner)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            mouseClick(find("folderAddButton", sheet))
            tryVerify(() => !adder.testing && (adder.hasProblem || adder.outcome !== ""), 20000)
            compare(adder.outcome, "")
            compare(sheet.adder.problem, root.destinationExists)
            const problem = find("folderProblem", sheet)
            verify(problem.visible)
            compare(find("problemTitle", sheet).text, "This destination is already in Tolm")
            verify(popup.visible, "the sheet stays open")
            mouseClick(find("folderCancelButton", sheet))
            tryVerify(() => !popup.visible)
            compare(page.list.count, 1)
        }
    }
}
