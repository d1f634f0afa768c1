import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The import sheet over the real app model and engine: an mbox file with
// entries that are not messages (the report's "Not imported" reasons), an
// Apple Mail mailbox imported into the same offline account, and a Google
// Takeout export with labels.
Item {
    id: root
    width: 640
    height: 900

    property var app: null
    property var prepared: null
    property string dir: ""
    property var firstAccount: -1

    ImportFixture { id: fixture }
    ImportPreparer {
        id: preparer
        appModel: root.app
        onPrepared: (model) => root.prepared = model
    }

    Component {
        id: sheetComponent
        ImportView { width: 600 }
    }

    SignalSpy { id: dismissals; signalName: "dismissed" }

    TestCase {
        name: "ImportView"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            root.dir = testSupport.makeTempDir()
            root.app = testSupport.makeAppModel(root.dir + "/home")
            verify(root.app !== null, "the app model starts")
        }

        function message(i, headers, subject) {
            return "From ann@example.org Mon Mar  4 10:00:00 2024\n" + (headers || "")
                + "From: Ann <ann@example.org>\nTo: me@example.org\nSubject: " + (subject || "Letter") + " " + i + "\n"
                + "Date: Mon, 04 Mar 2024 10:00:00 +0000\nMessage-ID: <" + (subject || "letter") + "-" + i
                + "@example.org>\n\nHello " + i + "\n\n"
        }

        function prepare(paths, into) {
            root.prepared = null
            preparer.prepare(paths, into)
            tryVerify(() => root.prepared !== null, 20000, "the files are looked at")
            return root.prepared
        }

        function open(model) {
            const sheet = createTemporaryObject(sheetComponent, root, { appModel: root.app, model: model })
            verify(sheet !== null)
            dismissals.target = sheet
            dismissals.clear()
            return sheet
        }

        function find(sheet, name) {
            const item = findChild(sheet, name)
            verify(item !== null, name)
            return item
        }

        function waitEnd(sheet) {
            tryVerify(() => sheet.phase === "finished" || sheet.phase === "interrupted", 60000)
            compare(sheet.phase, "finished", sheet.sheetModel.problemTitle + " " + sheet.sheetModel.problemDetail)
        }

        function test_1_anMboxWithEntriesThatAreNoMessages() {
            const path = root.dir + "/files/Work.mbox"
            verify(fixture.writeFile(path, message(1) + message(2)
                + "From nobody Mon Mar  4 10:00:00 2024\nthis line is no e-mail message at all\n\n"
                + "From nobody Mon Mar  4 10:00:00 2024\n\n\n" + message(3)))
            const model = prepare([path], -1)
            const sheet = open(model)
            compare(sheet.phase, "choosing")
            compare(find(sheet, "importHeader").title, "Import mail from .mbox files")
            tryVerify(() => find(sheet, "nameField").activeFocus, 2000, "the name field has the cursor")
            const rows = sheet.sheetModel.fileRows
            compare(rows.length, 1)
            compare(rows[0].name, "Work.mbox")
            compare(rows[0].detail, "", "a file becoming the folder of its name has no second line")
            compare(rows[0].symbol, "doc.text")
            verify(find(sheet, "filesSummary").text.indexOf("1 file · ") === 0, find(sheet, "filesSummary").text)
            verify(find(sheet, "destinationsHelp").visible)

            // A name and "only on this computer" make it ready.
            const name = find(sheet, "nameField")
            name.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of "Old work")
                keyClick(c)
            compare(model.accountName, "Old work")
            verify(!find(sheet, "importButton").enabled)
            mouseClick(find(sheet, "onlyHereCheck"))
            verify(model.onlyOnThisComputer)
            verify(find(sheet, "importButton").enabled)
            testSupport.shots(sheet, "import-choosing")

            keyClick(Qt.Key_Return)
            waitEnd(sheet)
            verify(sheet.sheetModel.accountId > 0, "the account is known")
            const r = sheet.result
            compare(r.imported, 3)
            compare(r.unparseable, 2)
            compare(find(sheet, "reportHeader").title, "Import finished with 2 problems")
            const reasons = sheet.sheetModel.reasonRows.map(row => row.key + ":" + row.count + ":" + row.title)
            compare(reasons.sort(), ["empty:1:Empty entries", "not_a_message:1:Not an email"])
            verify(find(sheet, "reasonsSection").visible)
            verify(!find(sheet, "unreadableCallout").visible)
            testSupport.shots(sheet, "import-finished")
            keyClick(Qt.Key_Return)
            compare(dismissals.count, 1, "Return is Done")
            root.firstAccount = sheet.sheetModel.accountId
        }

        function test_2_anAppleMailMailboxGoesIntoTheSameAccount() {
            verify(root.firstAccount > 0, "the first test made the account")
            const path = root.dir + "/files/Old Inbox.mbox/mbox"
            verify(fixture.writeFile(path, message(1, "", "Apple") + message(2, "", "Apple")))
            const model = prepare([root.dir + "/files/Old Inbox.mbox"], root.firstAccount)
            const sheet = open(model)
            compare(find(sheet, "importHeader").title, "Import more into Old work")
            verify(!find(sheet, "destinationsSection").visible, "an existing account has its destinations")
            const rows = sheet.sheetModel.fileRows
            compare(rows[0].name, "Old Inbox.mbox")
            compare(rows[0].symbol, "envelope")
            compare(rows[0].detail, "Apple Mail mailbox")
            verify(find(sheet, "importButton").enabled)
            mouseClick(find(sheet, "importButton"))
            waitEnd(sheet)
            compare(sheet.result.imported, 2)
            compare(sheet.result.unparseable, 0)
            compare(find(sheet, "reportHeader").title, "Import finished")
            compare(find(sheet, "reportHeader").symbol, "checkmark")
            verify(!find(sheet, "reasonsSection").visible)
        }

        function test_3_aTakeoutExportKeepsItsLabels() {
            const path = root.dir + "/takeout/Takeout/Mail/All mail Including Spam and Trash.mbox"
            verify(fixture.writeFile(path,
                message(1, "X-GM-THRID: 1\nX-Gmail-Labels: Inbox,Important,Work\n", "Takeout")
                + message(2, "X-GM-THRID: 2\nX-Gmail-Labels: Trash\n", "Takeout")
                + message(3, "X-GM-THRID: 3\nX-Gmail-Labels: Spam,Unread\n", "Takeout")
                + "From nobody Mon Mar  4 10:00:00 2024\nnot a message either\n\n"))
            const model = prepare([root.dir + "/takeout"], -1)
            const sheet = open(model)
            verify(sheet.sheetModel.takeout, JSON.stringify(sheet.sheetModel.fileRows))
            verify(find(sheet, "takeoutNote").visible)
            compare(sheet.sheetModel.fileRows[0].symbol, "tray.full")
            compare(sheet.sheetModel.fileRows[0].detail, "")
            // Advanced folds with the program's one disclosure mark.
            const advanced = find(sheet, "advancedToggle")
            const mark = findChild(advanced, "disclosure")
            verify(mark !== null, "the section folds with the disclosure mark")
            compare([mark.symbol, mark.size, mark.rotation], ["chevron.right", 10, 0])
            advanced.clicked()
            verify(sheet.showsAdvanced)
            compare(mark.rotation, 90)
            verify(find(sheet, "formatMenu").visible)
            sheet.sheetModel.keepOnlyHere(true)
            testSupport.shots(sheet, "import-takeout")
            mouseClick(find(sheet, "importButton"))
            waitEnd(sheet)
            compare(sheet.result.imported, 3)
            compare(sheet.sheetModel.reasonRows.length, 1)
            compare(sheet.sheetModel.reasonRows[0].title, "Not an email")
            compare(sheet.sheetModel.reasonRows[0].detail, "Text in the file that isn’t an email message.")
            keyClick(Qt.Key_Escape)
            compare(dismissals.count, 0, "no button of the report answers Escape")
            keyClick(Qt.Key_Return)
            compare(dismissals.count, 1)
        }

        function test_5_destinationsOfANewAccount() {
            verify(testSupport.addFolderDestination(root.app, root.dir + "/backups"))
            const path = root.dir + "/files/Dest.mbox"
            verify(fixture.writeFile(path, message(1, "", "Dest")))
            const model = prepare([path], -1)
            const sheet = open(model)
            const rows = sheet.sheetModel.destinationRows
            compare(rows.length, 1)
            compare(rows[0].symbol, "externaldrive")
            // The destinations in use are proposed.
            verify(find(sheet, "destinationCheck").checked)
            verify(sheet.sheetModel.destinationsChosen)
            verify(!find(sheet, "destinationsHelp").visible)
            mouseClick(find(sheet, "onlyHereCheck"))
            verify(model.onlyOnThisComputer)
            verify(!find(sheet, "destinationCheck").checked, "only-on-this-computer unticks every destination")
            verify(find(sheet, "destinationsHelp").text.indexOf("If this computer is lost") === 0)
            mouseClick(find(sheet, "destinationCheck"))
            verify(sheet.sheetModel.destinationsChosen)
            verify(!model.onlyOnThisComputer, "a destination ends only-on-this-computer")
            mouseClick(find(sheet, "destinationCheck"))
            verify(!sheet.sheetModel.destinationsChosen)
            compare(find(sheet, "destinationsHelp").text,
                    "Check a destination, or keep the account only on this computer for now.")
            verify(!find(sheet, "importButton").enabled)
            mouseClick(find(sheet, "destinationCheck"))
            testSupport.shots(sheet, "import-destinations")
            keyClick(Qt.Key_Escape)
        }

        function test_4_escapeCancelsAChoice() {
            const path = root.dir + "/files/Later.mbox"
            verify(fixture.writeFile(path, message(1, "", "Later")))
            const model = prepare([path], -1)
            const sheet = open(model)
            compare(sheet.phase, "choosing")
            keyClick(Qt.Key_Escape)
            compare(dismissals.count, 1)
            compare(sheet.phase, "choosing", "nothing was imported")
        }
    }
}
