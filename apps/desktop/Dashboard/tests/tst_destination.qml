import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 900
    height: 900

    DashboardFixture { id: fixture }

    QtObject {
        id: nav
        property var settingsTabs: []
        function select(kind, id) {}
        function openSettings(tab) { settingsTabs.push(tab) }
    }

    Component {
        id: pageComponent
        DestinationDetailView {
            width: root.width
            height: root.height
            navigation: nav
        }
    }

    TestCase {
        name: "DestinationPage"
        when: windowShown

        function valueOf(page, row) {
            return findChild(findChild(page, row), "value").text
        }

        function test_plainFolder() {
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const plain = fixture.addFolder(model, home + "/Plain", false)
            verify(plain > 0)
            verify(fixture.importMbox(model, home + "/mail", "Ann Work", 4, [plain]) > 0)
            verify(fixture.waitForDashboard(model, 1, 1))
            verify(fixture.waitForUploads(model))

            const page = createTemporaryObject(pageComponent, root, { appModel: model, sinkId: plain })
            tryCompare(page, "title", "Plain")
            compare(findChild(page, "destinationLocation").text, home + "/Plain")
            verify(!findChild(page, "destinationEncrypted").visible)
            verify(!findChild(page, "destinationAdvice").visible)
            verify(!findChild(page, "destinationEncryption").visible)
            compare(valueOf(page, "detailBackupsGoHere"), "Yes")
            compare(findChild(page, "detailProtection").visible, true)
            compare(findChild(page, "detailProtectionNote").Accessible.name, "Write test passed")
            verify(valueOf(page, "detailLastUpload").length > 0)
            verify(valueOf(page, "detailSize") !== "Zero KB")
            compare(findChild(page, "destinationFormatHelp").text,
                    "Tolm keeps your mail there in open formats: it can be read without Tolm too.")
            testSupport.shots(page, "destination-plain")

            mouseClick(findChild(page, "destinationSettings"))
            compare(nav.settingsTabs, ["destinations"])
        }

        // A folder destination unplugged after a backup shows as
        // unavailable as soon as the program looks, with no write-test tick;
        // after a backup that could not reach it, plugged back, it shows its
        // copies waiting instead of staying unavailable.
        function test_unpluggedFolderAndBack() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the mail peers are missing")
                skip("needs the Dovecot and Secret Service peers (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const account = fixture.addImapAccount(model, "Ann Work", 3)
            verify(account > 0)
            const usb = fixture.addFolder(model, home + "/USB", false, [account])
            verify(usb > 0)
            verify(fixture.backUp(model, account))
            const page = createTemporaryObject(pageComponent, root, { appModel: model, sinkId: usb })
            tryCompare(findChild(page, "destinationPill"), "title", "Up to date", 20000)

            verify(fixture.moveFolder(home + "/USB", home + "/USB-unplugged"))
            tryCompare(findChild(page, "destinationPill"), "title", "Unavailable", 10000)
            compare(valueOf(page, "detailBackupsGoHere"), "Yes, once it’s available again")
            verify(!findChild(page, "detailProtection").visible, "a write test that passed says nothing now")
            verify(findChild(page, "destinationAdvice").visible)
            testSupport.shots(page, "destination-unplugged")

            // A backup while it is gone cannot reach it.
            verify(fixture.backUp(model, account))
            tryCompare(findChild(page, "destinationPill"), "title", "Unavailable", 20000)
            verify(fixture.moveFolder(home + "/USB-unplugged", home + "/USB"))
            tryCompare(findChild(page, "destinationPill"), "title", "Copies waiting", 10000)
            testSupport.shots(page, "destination-copies-waiting")
            verify(fixture.backUp(model, account))
            tryCompare(findChild(page, "destinationPill"), "title", "Up to date", 20000)
        }

        function test_encryptedFolder() {
            // The engine keeps this computer's key in the Secret Service.
            if (fixture.useSecretService() === "") {
                verify(!fixture.peersRequired(), "the Secret Service peer is missing")
                skip("needs the Secret Service peer (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            verify(fixture.setUpKeys(model))
            const locked = fixture.addFolder(model, home + "/Locked", true)
            verify(locked > 0, "an encrypted folder destination")
            verify(fixture.importMbox(model, home + "/mail", "Ann Work", 4, [locked]) > 0)
            verify(fixture.waitForDashboard(model, 1, 1))
            verify(fixture.waitForUploads(model))
            const page = createTemporaryObject(pageComponent, root, { appModel: model, sinkId: locked })
            tryCompare(page, "title", "Locked")
            verify(findChild(page, "destinationEncrypted").visible)
            verify(findChild(page, "destinationEncryption").visible)
            testSupport.shots(page, "destination-encrypted")

            // What the engine wrote there: the help text names exactly what
            // can be read without a key.
            const locked_ = home + "/Locked/"
            const files = fixture.files(home + "/Locked")
            const clear = files.filter(f => !f.endsWith(".age"))
            for (const f of clear)
                verify(/(^|\/)(\.tolm-destination|README\.txt|manifest\.json|manifests\/[^/]+\.json)$/.test(f), f)
            const mbox = files.map(f => f.match(/^tolm\/([^/]+)\/accounts\/([^/]+)\/folders\/([^/]+)\/(\d{4})\/(\d{4}-\d{2})\.mbox\.age$/))
                              .filter(m => m !== null)
            compare(mbox.length, 1, JSON.stringify(files))
            compare(mbox[0][2], "ann-work")    // the account's name as a slug
            compare(mbox[0][5], "2024-03")     // the month
            verify(mbox[0][1].length > 0)      // the computer's name
            const manifestPath = clear.filter(f => f.endsWith("/manifest.json"))[0]
            const manifest = JSON.parse(fixture.read(locked_ + manifestPath))
            const file = manifest.accounts[0].folders[0].files[0]
            verify(file.size > 0)
            compare(file.messages, 4)
            verify(manifest.run_at.length > 0)
            verify(clear.some(f => /manifests\/\d{4}-\d{2}-\d{2}T/.test(f)))   // the dates of the backups
            // The content, subjects and addresses are nowhere in clear.
            for (const f of clear) {
                const text = fixture.read(locked_ + f)
                verify(text.indexOf("Secret subject") < 0, f)
                verify(text.indexOf("ann@example.org") < 0, f)
            }
            for (const f of files)
                verify(f.indexOf("Secret") < 0 && f.indexOf("example") < 0, f)
            const help = findChild(page, "destinationVisibleHelp").text
            // In the person's words; the file names stay for Technical details.
            for (const word of ["this computer’s name", "names of your accounts and folders", "which months",
                                "how large the files are", "how many messages", "when the backups ran",
                                "messages, their subjects and addresses are encrypted"])
                verify(help.indexOf(word) >= 0, word)
            for (const word of ["manifest.json", "slugs"])
                verify(help.indexOf(word) < 0, word)
        }

        function test_missingDestinationShowsNothing() {
            const model = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model, sinkId: 42 })
            compare(page.title, "")
            compare(page.present, false)
        }
    }
}
