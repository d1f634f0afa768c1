// The setup wizard: from nothing to a first running backup of one mail
// account, in up to four steps: welcome (first run only), the account,
// where to save, and the schedule. It keeps what passes from one step to
// the next (the added account, the address, the destination choice) and,
// when opened as the add-account sheet (startStep "account"), undoes a
// cancelled setup before it closes (dismissed()).
import QtQuick
import QtQuick.Layouts
import Tolm

Item {
    id: wizard

    property AppModel appModel
    property var navigation: null
    // "welcome" on first run, "account" for the add-account sheet.
    property string startStep: "welcome"
    signal dismissed()
    signal importMboxRequested()

    // Only the sheet can be closed (and so cancelled).
    readonly property bool closable: startStep === "account"
    property string step: startStep === "account" ? "account" : "welcome"
    property var chosenDestinations: []
    property bool onlyOnThisComputer: false
    readonly property alias session: session
    readonly property alias accountSetup: accountSetup
    readonly property alias currentPage: pageLoader.item

    function goTo(next) {
        step = next
    }
    function cancel() {
        if (!closable)
            return
        session.cancelRun(accountSetup.added ? accountSetup.addedAccountId : 0, appModel)
    }
    function importInstead() {
        if (closable)
            cancel()
        wizard.importMboxRequested()
    }
    function destinationsChosen(ids) {
        const list = []
        if (ids && ids.length !== undefined) {
            for (let i = 0; i < ids.length; ++i)
                list.push(Number(ids[i]))
        }
        chosenDestinations = list
        onlyOnThisComputer = list.length === 0
        goTo("schedule")
    }

    palette: Theme.palette
    implicitWidth: 640
    implicitHeight: 620

    SetupSession {
        id: session
        onFinished: {
            wizard.accountSetup.resetView()
            wizard.dismissed()
        }
    }
    AccountSetup {
        id: accountSetup
        appModel: wizard.appModel
        session: session
        onNext: wizard.goTo("destination")
    }
    // The Microsoft sign-in's browser step, for the account step.
    BrowserSignIn {
        id: browserSignIn
        Component.onCompleted: attach(accountSetup)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        enabled: !session.cancelling

        StepIndicator {
            objectName: "stepIndicator"
            visible: wizard.step !== "welcome"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            Layout.bottomMargin: 4
            current: wizard.step === "account" ? 1 : (wizard.step === "destination" ? 2 : 3)
        }
        Loader {
            id: pageLoader
            objectName: "wizardPage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: wizard.step === "welcome" ? welcomePage
                           : wizard.step === "account" ? accountPage
                           : wizard.step === "destination" ? destinationPage
                           : schedulePage
        }
    }

    Component {
        id: welcomePage
        WelcomeStep {
            appModel: wizard.appModel
            onNext: wizard.goTo("account")
        }
    }
    Component {
        id: accountPage
        AccountStep {
            setup: accountSetup
            browser: browserSignIn
            back: wizard.closable ? null : function() { wizard.goTo("welcome") }
            cancel: wizard.closable ? function() { wizard.cancel() } : null
            importMbox: function() { wizard.importInstead() }
        }
    }
    Component {
        id: destinationPage
        DestinationStep {
            appModel: wizard.appModel
            accountName: wizard.accountSetup.email
            session: wizard.session
            canCancel: wizard.closable
            onBackRequested: wizard.goTo("account")
            onCancelRequested: wizard.cancel()
            onContinueRequested: wizard.destinationsChosen(choice.onlyOnThisMac ? [] : choice.sinkIds)
            // Coming back shows what was chosen before.
            Component.onCompleted: {
                if (wizard.chosenDestinations.length > 0)
                    choice.chosen = wizard.chosenDestinations
                else if (wizard.onlyOnThisComputer)
                    choice.keepOnlyOnThisMac(true)
            }
        }
    }
    Component {
        id: schedulePage
        ScheduleStep {
            appModel: wizard.appModel
            accountId: accountSetup.addedAccountId
            provider: accountSetup.addedProvider
            chosenDestinations: wizard.chosenDestinations
            onlyOnThisComputer: wizard.onlyOnThisComputer
            back: function() { wizard.goTo("destination") }
            cancel: wizard.closable ? function() { wizard.cancel() } : null
            onStarted: {
                if (wizard.closable)
                    wizard.dismissed()
            }
        }
    }
}
