// The wizard's pages on their own, without an engine: what each shows in
// its states, the step indicator, problem views, the low-disk note, and a
// picture of each in light and dark, English and Spanish.
import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

Item {
    id: root
    width: 760
    height: 760

    Component {
        id: wizardComponent
        OnboardingView { width: 760; height: 760 }
    }
    Component {
        id: problemComponent
        ProblemView { width: 500 }
    }
    Component {
        id: noteComponent
        LowDiskSpaceNote { width: 500 }
    }
    Component {
        id: indicatorComponent
        StepIndicator {}
    }
    Component {
        id: scheduleSheetComponent
        ScheduleSheet { width: 500 }
    }

    TestCase {
        name: "WizardViews"
        when: windowShown

        function cleanup() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        function test_welcome() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "welcome" })
            verify(wizard)
            const title = findChild(wizard, "welcomeTitle")
            verify(title.text.indexOf("Welcome") >= 0)
            verify(!findChild(wizard, "stepIndicator").visible)
            verify(!findChild(wizard, "stepBack").visible)
            testSupport.shots(wizard, "wizard-welcome")
            findChild(wizard, "getStarted").clicked()
            compare(wizard.step, "account")
            verify(findChild(wizard, "stepIndicator").visible)
            // The first run goes back to the welcome page; it cannot be cancelled.
            const back = findChild(wizard, "stepBack")
            verify(back.visible)
            verify(!findChild(wizard, "stepCancel").visible)
            back.clicked()
            compare(wizard.step, "welcome")
        }

        // A session without a user service manager: the welcome says so as
        // information, in plain words, not as a red failure.
        function test_welcomeWithoutServiceManager() {
            const model = testSupport.makeAppModelWithoutServiceManager(testSupport.makeTempDir())
            verify(model !== null)
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "welcome", appModel: model })
            const note = findChild(wizard, "noServiceManager")
            tryVerify(() => note.visible, 10000, "the information note")
            verify(!findChild(wizard, "agentMissing").visible, "no red box")
            verify(!findChild(wizard, "backgroundSwitch").visible)
            const text = findChild(wizard, "noServiceManagerText").text
            compare(text, "This session has no service manager to start Tolm’s background agent, so Tolm backs up "
                          + "when you choose Back Up Now.")
            verify(text.indexOf("systemd") < 0)
            testSupport.shots(wizard, "wizard-welcome-no-service-manager")
            testSupport.setLanguage("es")
            tryVerify(() => findChild(wizard, "noServiceManagerText").text.indexOf("gestor de servicios") >= 0)
        }

        function test_accountStepStages() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "account" })
            const setup = wizard.accountSetup
            const primary = findChild(wizard, "accountPrimary")
            compare(primary.text, "Continue")
            verify(!primary.enabled)
            verify(findChild(wizard, "stepCancel").visible)
            verify(!findChild(wizard, "stepBack").visible)
            verify(findChild(wizard, "importTakeout").visible)
            // The greyed-out Continue says why, as an empty server does.
            verify(findChild(wizard, "emailHint").visible)
            compare(findChild(wizard, "emailHint").text, "Enter the full address, like you@example.com.")
            testSupport.shots(wizard, "wizard-account-empty")

            setup.email = "   "
            verify(!primary.enabled)
            verify(findChild(wizard, "emailHint").visible)
            setup.email = "ana"
            verify(primary.enabled)
            verify(!findChild(wizard, "emailHint").visible)
            setup.email = " ana@ "
            verify(primary.enabled)
            primary.clicked()
            compare(setup.kind, "")
            verify(findChild(wizard, "emailHint").visible)
            compare(findChild(wizard, "emailHint").text, "Enter the full address, like you@example.com.")

            setup.email = "ana@mail.example"
            setup.chooseKind("imap")
            compare(primary.text, "Test Connection")
            verify(!primary.enabled)
            compare(findChild(wizard, "hostField").text, "imap.mail.example")
            verify(findChild(wizard, "hostMenuButton").visible)
            setup.port = "70000"
            verify(findChild(wizard, "portHint").visible)
            setup.port = "993"
            setup.password = "secret"
            verify(primary.enabled)
            const password = findChild(wizard, "passwordField")
            compare(password.echoMode, TextInput.Password)
            verify(password.inputMethodHints & Qt.ImhSensitiveData)
            verify(password.inputMethodHints & Qt.ImhNoPredictiveText)
            testSupport.shots(wizard, "wizard-account-imap")
            // An empty server with all else filled in: the greyed-out
            // button says why.
            setup.host = ""
            verify(!primary.enabled)
            verify(findChild(wizard, "hostHint").visible)
            compare(findChild(wizard, "hostHint").text, "Enter the server name.")
            testSupport.shots(wizard, "wizard-account-imap-no-server")
            setup.host = "imap.mail.example"
            verify(!findChild(wizard, "hostHint").visible)

            setup.chooseKind("gmail")
            compare(setup.password, "")
            const appPassword = findChild(wizard, "appPasswordField")
            compare(appPassword.echoMode, TextInput.Password)
            verify(appPassword.inputMethodHints & Qt.ImhSensitiveData)
            testSupport.shots(wizard, "wizard-account-gmail")

            setup.chooseKind("microsoft")
            compare(primary.text, "Sign In with Microsoft")
            verify(primary.enabled)
            testSupport.shots(wizard, "wizard-account-microsoft")

            // Editing the address hides the provider and its rows at once.
            setup.email = "ana@mail.exampl"
            compare(setup.kind, "")
            verify(!findChild(wizard, "providerRow").visible)
        }

        // Return in the address field looks the provider up, also once the
        // sign-in fields show; elsewhere it presses the footer's button.
        function test_returnInTheAddressFieldDetectsTheProviderAgain() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "account" })
            const setup = wizard.accountSetup
            waitForRendering(wizard)
            const email = findChild(wizard, "emailField")
            email.forceActiveFocus()
            // An empty address: the check runs and says what is missing.
            keyClick(Qt.Key_Return)
            verify(findChild(wizard, "emailHint").visible)
            setup.email = "ana@gmail.com"
            keyClick(Qt.Key_Return)
            tryCompare(setup, "kind", "gmail", 5000)
            // The person picks another provider by hand; Return in the address
            // asks again instead of testing the connection.
            setup.chooseKind("imap")
            setup.port = "993"
            setup.password = "secret"
            verify(findChild(wizard, "accountPrimary").enabled)
            email.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(setup, "kind", "gmail", 5000)
        }

        function test_theAccountStepIsReachableByName() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "account" })
            wizard.accountSetup.email = "ana@mail.example"
            wizard.accountSetup.chooseKind("imap")
            const names = testSupport.accessibleTree(wizard).map((node) => node.role + ":" + node.name)
            for (const wanted of ["Button:Cancel", "Button:Test Connection", "EditableText:Email", "EditableText:Server",
                                  "EditableText:Port", "EditableText:User name", "StaticText:Step 1 of 3"])
                verify(names.indexOf(wanted) >= 0, wanted + " in " + names.join(", "))
            // The marks are read as one: "Step 1 of 3".
            verify(names.indexOf("StaticText:Account") < 0)
        }

        function test_sheetWithNothingAddedClosesAtOnce() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "account" })
            const closed = createTemporaryObject(signalSpy, root, { target: wizard, signalName: "dismissed" })
            findChild(wizard, "stepCancel").clicked()
            tryCompare(closed, "count", 1)
            verify(wizard.session.cancelled)
            verify(!wizard.session.cancelling)
        }

        function test_stepIndicator_data() {
            return [{ tag: "account", current: 1 }, { tag: "schedule", current: 3 }]
        }
        function test_stepIndicator(data) {
            const indicator = createTemporaryObject(indicatorComponent, root, { current: data.current })
            compare(indicator.Accessible.name, "Step " + data.current + " of 3")
            testSupport.shots(indicator, "wizard-step-indicator-" + data.tag)
        }

        function test_problemDetailShowsOnlyForProblemsThatAskForIt() {
            const wrong = createTemporaryObject(problemComponent, root, { problem: 0, detail: "LOGIN failed" })
            compare(findChild(wrong, "problemTitle").text, "The server didn’t accept the email or password")
            verify(!findChild(wrong, "problemDetail").visible)
            const unknown = createTemporaryObject(problemComponent, root, { problem: testSupport.setupProblem("unknown"), detail: "LOGIN failed" })
            compare(findChild(unknown, "problemTitle").text, "Something went wrong")
            verify(findChild(unknown, "problemDetail").visible)
            const empty = createTemporaryObject(problemComponent, root, { problem: testSupport.setupProblem("unknown"), detail: "" })
            verify(!findChild(empty, "problemDetail").visible)
            verify(!findChild(unknown, "problemAction").visible)
            testSupport.shots(unknown, "wizard-problem")
        }

        function test_lowDiskNote() {
            const note = createTemporaryObject(noteComponent, root)
            note.reader.free = 5368709120
            verify(!note.visible)
            note.reader.free = 5368709119
            verify(note.visible)
            verify(note.detail.indexOf("free on this computer") > 0)
            testSupport.shots(note, "wizard-low-disk")
            note.reader.free = -1
            verify(!note.visible)
        }

        function test_scheduleStepWithoutAccount() {
            const wizard = createTemporaryObject(wizardComponent, root, { startStep: "account" })
            wizard.goTo("schedule")
            const start = findChild(wizard, "startFirstBackup")
            verify(!start.enabled)
            compare(findChild(wizard, "firstBackupNote").text,
                    "The first backup downloads all your mail and may take a while. Background backups are off: keep Tolm open until it ends. If you close it, the backup continues from where it left off the next time you open Tolm.")
            const page = wizard.currentPage
            page.model.plan.frequency = "monthly"
            page.model.provider = "gmail"
            verify(findChild(wizard, "gapWarning").visible)
            verify(findChild(wizard, "gmailGapSentence").visible)
            verify(findChild(wizard, "dayMenu").visible)
            wait(50)
            const when = findChild(wizard, "whenLabel")
            compare(when.text, "Day and time")
            const day = findChild(wizard, "dayMenu")
            verify(day.mapToItem(when, 0, 0).x > when.width, "the day menu comes after the label")
            testSupport.shots(wizard, "wizard-schedule")
        }

        // Where to save is the destinations page's step, not the stand-in;
        // it offers Cancel only where the wizard can be cancelled, and Back
        // leads to the account.
        function test_theWhereToSaveStepIsTheDestinationsPage() {
            for (const start of ["account", "welcome"]) {
                const wizard = createTemporaryObject(wizardComponent, root, { startStep: start })
                wizard.goTo("destination")
                verify(findChild(wizard, "stepContinueButton") !== null, start)
                compare(findChild(wizard, "stepCancelButton").visible, start === "account", start)
                findChild(wizard, "stepBackButton").clicked()
                compare(wizard.step, "account", start)
            }
        }

        function test_scheduleSheetWithoutAccountCannotSave() {
            const sheet = createTemporaryObject(scheduleSheetComponent, root, { accountId: 5 })
            verify(!findChild(sheet, "scheduleSheetSave").enabled)
            const dismissed = createTemporaryObject(signalSpy, root, { target: sheet, signalName: "dismissed" })
            findChild(sheet, "scheduleSheetCancel").clicked()
            compare(dismissed.count, 1)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
