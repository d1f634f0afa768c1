// The wizard driven over the real application model and engine of this
// process against Dovecot: a right password adds the account and the folder
// choice is saved, the schedule is stored and "Start First Backup" runs a
// real backup; a wrong password, a closed port, a server without TLS and a
// silent one each end in their problem; a closed port names the server
// while NetworkManager says the computer is online and blames the internet
// connection while it says offline; a server that answers late shows what
// the test does meanwhile; an account added while the wizard
// was being cancelled is removed again; the recovery key is shown, saved
// owner-only and opens what age encrypted for it.
import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 760
    height: 760

    property var model: null
    readonly property string domain: "@wizard.example"

    WizardPeers { id: peers }

    Component {
        id: wizardComponent
        OnboardingView { width: 760; height: 760 }
    }
    Component {
        id: recoveryComponent
        RecoveryKeySheet { width: 560 }
    }
    Component {
        id: scheduleSheetComponent
        ScheduleSheet { width: 500 }
    }
    Component {
        id: scheduleModelComponent
        ScheduleSheetModel {}
    }
    Component {
        id: scheduleStepComponent
        ScheduleStep { width: 760; height: 760 }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: sidebarComponent
        AccountListModel {}
    }

    TestCase {
        name: "WizardEngine"
        when: windowShown

        function initTestCase() {
            if (!peers.available) {
                if (peers.required)
                    fail("the Dovecot and Secret Service peers are not set")
                skip("the peers are not set (run scripts/test)")
            }
            // NetworkManager (python3-dbusmock) says whether this computer is online.
            root.model = peers.makeAppModelOverNetworkManager(testSupport.makeTempDir())
            verify(root.model !== null, "the application model started")
            tryVerify(() => root.model.loaded, 20000)
        }

        // Without the peers every test is skipped (a failure under scripts/test).
        function init() {
            if (root.model === null) {
                if (peers.required)
                    fail("no application model over the peers")
                skip("the peers are not set (run scripts/test)")
            }
        }

        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }
        function openAt(step) {
            return createTemporaryObject(wizardComponent, root, { appModel: root.model, startStep: step })
        }
        // The address step, the provider lookup, then the IMAP fields.
        function fillImap(wizard, user, password, port) {
            const setup = wizard.accountSetup
            setup.email = user + root.domain
            findChild(wizard, "accountPrimary").clicked()
            tryCompare(setup, "kind", "imap", 20000)
            setup.host = peers.host
            setup.port = String(port)
            setup.username = user
            setup.password = password
        }
        function folderNamed(folders, name) {
            for (let i = 0; i < folders.length; ++i) {
                if (folders[i].name === name)
                    return folders[i]
            }
            return null
        }

        function test_aRightPasswordLeadsToAFirstBackup() {
            const user = peers.newUser(3)
            verify(user.user !== undefined, "Dovecot took a new user")
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            // The sidebar's accounts: the one being added shows only once the wizard ends.
            const sidebar = createTemporaryObject(sidebarComponent, root, { appModel: root.model })
            const listedBefore = sidebar.count
            fillImap(wizard, user.user, user.password, peers.port)
            const primary = findChild(wizard, "accountPrimary")
            compare(primary.text, "Test Connection")
            primary.clicked()
            verify(findChild(wizard, "accountProgress").visible)
            tryVerify(() => setup.added, 60000)
            compare(setup.password, "", "the step keeps no copy of the password")
            compare(peers.pendingSetup(), setup.addedAccountId)
            compare(findChild(wizard, "connectedTo").text, "Connected to " + user.user + root.domain)

            // Leave Junk out (or take it in) and save.
            const junk = folderNamed(setup.addedFolders, "Junk")
            verify(junk !== null)
            verify(folderNamed(setup.addedFolders, "INBOX") !== null)
            const wanted = !junk.included
            findChild(wizard, "addedFolders").model.setFolderIncluded(junk.id, wanted)
            compare(setup.included[String(junk.id)], wanted)
            testSupport.shots(wizard, "wizard-account-added")
            primary.clicked()
            tryCompare(wizard, "step", "destination", 30000)
            tryVerify(() => peers.folderIncluded(root.model, setup.addedAccountId, junk.id) === (wanted ? 1 : 0),
                      20000, "the engine keeps the folder choice")

            // Coming back shows the saved choice; Continue then sends nothing.
            wizard.goTo("account")
            compare(folderNamed(setup.addedFolders, "Junk").included, wanted)
            findChild(wizard, "accountPrimary").clicked()
            compare(wizard.step, "destination")

            // An address that is already an account is refused before the engine.
            const second = openAt("account")
            second.accountSetup.email = user.user + root.domain
            second.accountSetup.chooseKind("imap")
            second.accountSetup.password = "x"
            second.accountSetup.host = peers.host
            findChild(second, "accountPrimary").clicked()
            compare(second.accountSetup.problem, 24)
            verify(second.accountSetup.emailRowRed)
            second.visible = false

            compare(sidebar.count, listedBefore, "the account being added is not in the sidebar")
            wizard.destinationsChosen([])
            compare(wizard.step, "schedule")
            const page = wizard.currentPage
            page.model.plan.frequency = "daily"
            page.model.plan.time = 330
            testSupport.shots(wizard, "wizard-schedule-account")
            const dismissed = spy(wizard, "dismissed")
            const start = findChild(wizard, "startFirstBackup")
            verify(start.enabled)
            start.clicked()
            tryCompare(dismissed, "count", 1, 30000)
            verify(root.model.onboardingDone)
            compare(peers.pendingSetup(), 0)
            tryCompare(sidebar, "count", listedBefore + 1, 20000, "listed once the wizard ends")
            tryVerify(() => peers.lastBackupStatus(root.model, setup.addedAccountId) === "ok", 60000,
                      "the first backup ran")
            tryVerify(() => {
                const stored = createTemporaryObject(scheduleModelComponent, root,
                                                     { appModel: root.model, accountId: setup.addedAccountId })
                return stored.plan.frequency === "daily" && stored.plan.time === 330
            }, 20000, "the chosen schedule is stored")

            // The schedule sheet changes it again.
            const sheet = createTemporaryObject(scheduleSheetComponent, root,
                                                { appModel: root.model, accountId: setup.addedAccountId })
            const save = findChild(sheet, "scheduleSheetSave")
            verify(!save.enabled, "an unchanged schedule cannot be saved")
            sheet.model.plan.frequency = "hours:12"
            verify(save.enabled)
            testSupport.shots(sheet, "wizard-schedule-sheet")
            const closed = spy(sheet, "dismissed")
            save.clicked()
            tryCompare(closed, "count", 1, 20000)
            tryVerify(() => {
                const stored = createTemporaryObject(scheduleModelComponent, root,
                                                     { appModel: root.model, accountId: setup.addedAccountId })
                return stored.plan.frequency === "hours:12"
            }, 20000)
        }

        function test_aWrongPasswordShowsItsProblem() {
            const user = peers.newUser(0)
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, user.user, "not-" + user.password, peers.port)
            findChild(wizard, "accountPrimary").clicked()
            tryVerify(() => !setup.working, 60000)
            compare(setup.problem, 0)
            compare(findChild(wizard, "problemTitle").text, "The server didn’t accept the email or password")
            verify(setup.passwordRowRed)
            verify(!setup.serverRowsRed)
            compare(findChild(wizard, "accountPrimary").text, "Try Again")
            compare(setup.password, "not-" + user.password, "a failed test keeps the password")
            verify(!setup.added)
            testSupport.shots(wizard, "wizard-account-wrong-password")
        }

        function test_serversThatFail_data() {
            return [
                { tag: "closed port", port: peers.closedPort(), problem: 5 },
                { tag: "no TLS", port: peers.plainTextPort(), problem: 3 },
                { tag: "silent", port: peers.silentPort(), problem: 4 }
            ]
        }
        function test_serversThatFail(data) {
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, "nobody", "pw", data.port)
            findChild(wizard, "accountPrimary").clicked()
            tryVerify(() => !setup.working, 90000)
            compare(setup.problem, data.problem)
            verify(setup.serverRowsRed)
            verify(!setup.passwordRowRed)
            verify(!setup.added)
            if (data.problem === 3)
                testSupport.shots(wizard, "wizard-account-tls-failure")
        }

        // A server that does not answer is named while NetworkManager says
        // this computer reaches the internet; while it says the computer is
        // offline, the advice points at the internet connection.
        function test_aServerThatDoesNotAnswer_data() {
            return [
                { tag: "online", connectivity: 4, online: 1, shot: "wizard-account-server-down",
                  advice: "\u2068" + peers.host + "\u2069 doesn’t answer. Check the server name and port, then try again." },
                { tag: "offline", connectivity: 1, online: 0, shot: "wizard-account-offline",
                  advice: "Check your internet connection and the server name, then try again." }
            ]
        }
        function test_aServerThatDoesNotAnswer(data) {
            verify(peers.setConnectivity(data.connectivity), "NetworkManager took the connectivity")
            tryVerify(() => peers.modelSaysOnline(root.model) === data.online, 30000, "the model read it")
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, "nobody", "pw", peers.closedPort())
            findChild(wizard, "accountPrimary").clicked()
            tryVerify(() => !setup.working, 90000)
            compare(setup.problem, 5)
            compare(findChild(wizard, "problemTitle").text, "Can’t reach the server")
            compare(findChild(wizard, "problemAdvice").text, data.advice)
            testSupport.shots(wizard, data.shot)
            verify(peers.setConnectivity(4))
        }

        // While the test waits for a server that answers late, the footer
        // says what it does beside a spinner of a readable size, as one
        // notification for assistive technology; both go once it answered.
        function test_aLateServerShowsWhatTheTestIsDoing() {
            const user = peers.newUser(0)
            verify(user.user !== undefined, "Dovecot took a new user")
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, user.user, "not-" + user.password, peers.latePort())
            const notes = () => testSupport.accessibleTree(wizard).filter(node => node.role === "Notification")
            compare(notes().length, 0, "nothing is announced before the test")
            findChild(wizard, "accountPrimary").clicked()
            verify(setup.working)
            const progress = findChild(wizard, "accountProgress")
            verify(progress.visible)
            compare(findChild(wizard, "accountProgressText").text, "Testing the connection…")
            const spinner = findChild(wizard, "accountProgressSpinner")
            verify(spinner.visible && spinner.running)
            verify(spinner.contentItem.width >= 16 && spinner.contentItem.height >= 16,
                   "the spinner is " + spinner.contentItem.width + " px wide")
            const announced = notes()
            compare(announced.length, 1, JSON.stringify(announced))
            compare(announced[0].name, "Testing the connection…")
            testSupport.shots(wizard, "wizard-account-testing")
            peers.answer()
            tryVerify(() => !setup.working, 90000)
            compare(setup.problem, 0, "the late server refused the password")
            verify(!progress.visible)
            compare(notes().length, 0, "the notification is gone")
        }

        function test_useAnotherAccountRemovesTheAddedOne() {
            const user = peers.newUser(0)
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, user.user, user.password, peers.port)
            findChild(wizard, "accountPrimary").clicked()
            tryVerify(() => setup.added, 60000)
            compare(peers.pendingSetup(), setup.addedAccountId)
            tryVerify(() => peers.accountsSigningInAs(root.model, user.user) === 1, 20000)
            findChild(wizard, "useAnotherAccount").clicked()
            tryVerify(() => !setup.added && !setup.saving, 30000)
            compare(setup.email, user.user + root.domain)
            compare(setup.kind, "")
            compare(peers.pendingSetup(), 0)
            tryVerify(() => peers.accountsSigningInAs(root.model, user.user) === 0, 20000)
        }

        function test_anAccountAddedWhileCancellingIsRemoved() {
            const user = peers.newUser(0)
            const wizard = openAt("account")
            const setup = wizard.accountSetup
            fillImap(wizard, user.user, user.password, peers.port)
            const dismissed = spy(wizard, "dismissed")
            findChild(wizard, "accountPrimary").clicked()
            verify(setup.working)
            findChild(wizard, "stepCancel").clicked()
            tryCompare(dismissed, "count", 1, 10000)
            tryVerify(() => !setup.working, 60000)
            verify(!setup.added, "no folder choice is shown")
            tryVerify(() => peers.pendingSetup() === 0, 20000)
            // Long enough for the index observation to list an account that stayed.
            wait(1500)
            compare(peers.accountsSigningInAs(root.model, user.user), 0)
        }

        function test_aFailedRemovalOfAnAbandonedAccountKeepsItsMark() {
            root.model.dismissError()
            peers.discardAbandoned(root.model, 987654321)
            compare(peers.pendingSetup(), 987654321, "marked before the removal is asked for")
            tryVerify(() => root.model.errorMessage.length > 0, 20000, "the failed removal is shown")
            compare(peers.pendingSetup(), 987654321, "the mark stays for the next start")
            peers.clearPendingSetup()
            root.model.dismissError()
        }

        function test_cancellingRemovesTheDestinationsTheSetupAdded() {
            const sink = peers.addFolderDestination(root.model, testSupport.makeTempDir())
            verify(sink > 0)
            tryVerify(() => peers.hasDestination(root.model, sink), 20000)
            const wizard = openAt("account")
            wizard.session.noteAdded(sink)
            wizard.session.noteAdded(sink)
            compare(wizard.session.destinations.length, 1)
            const dismissed = spy(wizard, "dismissed")
            findChild(wizard, "stepCancel").clicked()
            verify(wizard.session.cancelling)
            verify(!wizard.children[wizard.children.length - 1].enabled, "the wizard waits for the undo")
            tryCompare(dismissed, "count", 1, 30000)
            verify(!wizard.session.cancelling)
            tryVerify(() => !peers.hasDestination(root.model, sink), 20000)
            // A second cancel undoes nothing more: it only closes again.
            wizard.cancel()
            verify(!wizard.session.cancelling)
            tryCompare(dismissed, "count", 2)
        }

        function test_aStartThatFailsShowsItsProblemAndCanBePressedAgain() {
            const step = createTemporaryObject(scheduleStepComponent, root,
                                               { appModel: root.model, accountId: 987654321, provider: "imap",
                                                 onlyOnThisComputer: true })
            const start = findChild(step, "startFirstBackup")
            verify(start.enabled, "only on this computer needs no destination")
            const started = spy(step, "started")
            start.clicked()
            verify(!start.enabled)
            tryVerify(() => !step.model.starting, 20000)
            compare(step.model.problem, 33, "an account the engine does not know: some details aren't valid")
            verify(findChild(step, "scheduleProblem").visible)
            verify(start.enabled)
            compare(started.count, 0)
            step.model.onlyOnThisComputer = false
            verify(!start.enabled, "nothing chosen and not only on this computer")
        }

        // The where-to-save step of the destinations page inside the wizard:
        // Continue waits for a choice, hands on the chosen destination or
        // "only on this computer", and coming back from the schedule shows
        // the earlier choice again.
        function test_theWhereToSaveStepHandsOnItsChoice() {
            const sink = peers.addFolderDestination(root.model, testSupport.makeTempDir())
            verify(sink > 0)
            tryVerify(() => peers.hasDestination(root.model, sink), 20000)
            const wizard = openAt("account")
            // The page now shown (a page just left may not be gone yet).
            const onPage = (w, name) => findChild(w.currentPage, name)
            wizard.goTo("destination")
            const proceed = onPage(wizard, "stepContinueButton")
            verify(proceed !== null, "the destinations page's step is shown")
            verify(onPage(wizard, "stepCancelButton").visible, "the add-account sheet can be cancelled here")
            verify(!proceed.enabled, "nothing chosen yet")

            // A destination: handed on by id, and ticked again on the way back.
            tryVerify(() => onPage(wizard, "entryCheck" + sink) !== null, 20000)
            mouseClick(onPage(wizard, "entryCheck" + sink))
            verify(proceed.enabled)
            mouseClick(proceed)
            compare(wizard.step, "schedule")
            compare(wizard.chosenDestinations, [sink])
            verify(!wizard.onlyOnThisComputer)
            mouseClick(onPage(wizard, "stepBack"))
            compare(wizard.step, "destination")
            tryVerify(() => onPage(wizard, "entryCheck" + sink) !== null)
            verify(onPage(wizard, "entryCheck" + sink).checked)

            // Only on this computer: nothing handed on, and kept on the way back.
            const only = onPage(wizard, "onlyOnThisComputer")
            verify(!only.checked)
            mouseClick(only)
            verify(only.checked)
            verify(!onPage(wizard, "entryCheck" + sink).checked)
            testSupport.shots(wizard, "wizard-where-to-save-only-here")
            mouseClick(onPage(wizard, "stepContinueButton"))
            compare(wizard.step, "schedule")
            compare(wizard.chosenDestinations, [])
            verify(wizard.onlyOnThisComputer)
            mouseClick(onPage(wizard, "stepBack"))
            compare(wizard.step, "destination")
            verify(onPage(wizard, "onlyOnThisComputer").checked)
            verify(onPage(wizard, "stepContinueButton").enabled)
            mouseClick(onPage(wizard, "stepContinueButton"))
            compare(wizard.step, "schedule")
            verify(wizard.onlyOnThisComputer)

            // Cancel on the step cancels the wizard.
            mouseClick(onPage(wizard, "stepBack"))
            const dismissed = spy(wizard, "dismissed")
            compare(wizard.step, "destination")
            waitForRendering(wizard)
            mouseClick(onPage(wizard, "stepCancelButton"))
            tryCompare(dismissed, "count", 1, 30000)
        }

        // A key shown once and never confirmed is replaced at the next
        // opening: the sheet says that a file saved of the first is void.
        function test_anEarlierUnconfirmedKeyIsReplacedAndTheSheetSaysSo() {
            const first = createTemporaryObject(recoveryComponent, root, { flow: root.model.makeRecoveryKeyFlow() })
            tryCompare(first, "step", first.stepShow, 30000)
            verify(!findChild(first, "replacesEarlierKey").visible)
            first.destroy()
            wait(0)
            const second = createTemporaryObject(recoveryComponent, root, { flow: root.model.makeRecoveryKeyFlow() })
            tryCompare(second, "step", second.stepShow, 30000)
            verify(second.flow.replacesEarlierKey)
            verify(findChild(second, "replacesEarlierKey").visible)
            testSupport.shots(second, "wizard-recovery-key-replaced")
        }

        function test_theRecoveryKeyIsSavedOwnerOnlyAndOpensWhatAgeEncrypted() {
            const flow = root.model.makeRecoveryKeyFlow()
            const sheet = createTemporaryObject(recoveryComponent, root, { flow: flow })
            tryCompare(sheet, "step", sheet.stepShow, 30000)
            verify(flow.secret.indexOf("AGE-SECRET-KEY-1") === 0)
            compare(findChild(sheet, "recoveryKey").text, flow.secret)
            testSupport.shots(sheet, "wizard-recovery-key")

            const folder = testSupport.makeTempDir()
            const path = folder + "/tolm-recovery-key.txt"
            flow.saveToFile(path)
            tryVerify(() => flow.savedToFile, 10000)
            verify(findChild(sheet, "savedLabel").visible)
            compare(peers.fileMode(path), 384, "mode 0600")
            const encrypted = peers.ageEncrypt(flow.recipient, "a message of the backup", folder)
            verify(encrypted.length > 0)
            compare(peers.ageDecrypt(path, encrypted), "a message of the backup")

            findChild(sheet, "recoveryContinue").clicked()
            compare(sheet.step, sheet.stepCheck)
            // An empty field keeps Confirm disabled, but Return in it checks.
            waitForRendering(sheet)
            findChild(sheet, "recoveryKeyField").forceActiveFocus()
            verify(!findChild(sheet, "recoveryConfirm").enabled)
            keyClick(Qt.Key_Return)
            compare(flow.checkResult, 1)
            verify(findChild(sheet, "checkResult").visible)
            flow.typed = "nothing like a key"
            verify(findChild(sheet, "recoveryConfirm").enabled)
            findChild(sheet, "recoveryConfirm").clicked()
            compare(flow.checkResult, 1)
            verify(findChild(sheet, "checkResult").visible)
            testSupport.shots(sheet, "wizard-recovery-check")

            const done = spy(sheet, "done")
            flow.confirmFileContents(peers.readText(path))
            tryCompare(done, "count", 1, 30000)
            compare(done.signalArguments[0][0], true)
        }
    }
}
