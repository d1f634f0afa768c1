// The page "Add your mail account" of setup: the address, the provider and
// its sign-in fields, the connection test (which adds the account), then
// the new account's folders. Everything it remembers lives in `setup`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

StepPage {
    id: step

    property AccountSetup setup
    // The Microsoft sign-in's browser step (BrowserSignIn), when there is one.
    property var browser: null
    property var back: null
    property var cancel: null
    // Opens the import of an mbox file instead; no Takeout line without it.
    property var importMbox: null

    readonly property bool busy: setup.working || setup.saving
    readonly property string kind: setup.kind

    title: setup.added ? "" : qsTr("Add your mail account")

    Component.onCompleted: {
        setup.resetView()
        Qt.callLater(() => emailRow.field.forceActiveFocus())
    }
    Connections {
        target: step.setup
        function onFocusPassword() {
            if (step.kind === "gmail")
                Qt.callLater(() => appPasswordRow.field.forceActiveFocus())
            else if (step.kind === "imap")
                Qt.callLater(() => passwordRow.field.forceActiveFocus())
        }
    }

    ColumnLayout {
        objectName: "accountStepContent"
        Layout.fillWidth: true
        spacing: 18
        enabled: !step.busy

        AddedAccount {
            visible: step.setup.added
            setup: step.setup
        }

        CardRows {
            objectName: "signInCard"
            visible: !step.setup.added

            FieldRow {
                id: emailRow
                objectName: "emailRow"
                title: qsTr("Email")
                text: step.setup.email
                placeholderText: qsTr("you@example.com")
                problem: step.setup.emailRowRed
                field.objectName: "emailField"
                field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onEdited: (text) => step.setup.email = text
            }
            RowDivider { visible: step.setup.detecting }
            CardRow {
                visible: step.setup.detecting
                ProgressNote {
                    objectName: "providerLookup"
                    text: qsTr("Looking up your provider…")
                }
            }
            RowDivider { visible: step.kind !== "" }
            CardRow {
                visible: step.kind !== ""
                MenuRow {
                    objectName: "providerRow"
                    title: qsTr("Provider")
                    options: [
                        { text: qsTr("Gmail or Google Workspace"), value: "gmail" },
                        { text: qsTr("Outlook.com or Microsoft 365"), value: "microsoft" },
                        { text: qsTr("Other (IMAP)"), value: "imap" }
                    ]
                    selection: step.kind === "" ? "imap" : step.kind
                    onChosen: (value) => step.setup.chooseKind(value)
                }
            }
            RowDivider { visible: step.kind === "gmail" }
            FieldRow {
                id: appPasswordRow
                objectName: "appPasswordRow"
                visible: step.kind === "gmail"
                title: qsTr("App password")
                secret: true
                text: step.setup.password
                placeholderText: "abcd efgh ijkl mnop"
                problem: step.setup.passwordRowRed
                field.objectName: "appPasswordField"
                onEdited: (text) => step.setup.password = text
            }
            RowDivider { visible: step.kind === "imap" }
            CardRow {
                objectName: "serverRow"
                visible: step.kind === "imap"
                tint: step.setup.serverRowsRed ? Theme.red : undefined
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    Label {
                        text: qsTr("Server")
                        textFormat: Text.PlainText
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    TextField {
                        id: hostField
                        objectName: "hostField"
                        Layout.fillWidth: true
                        horizontalAlignment: TextInput.AlignRight
                        background: null
                        color: Theme.text
                        text: step.setup.host
                        placeholderText: "imap.example.com"
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
                        Accessible.name: qsTr("Server")
                        onTextEdited: step.setup.host = text
                    }
                    TolmButton {
                        objectName: "hostMenuButton"
                        visible: step.setup.hostChoices.length >= 2
                        flat: true
                        symbol: "chevron.down"
                        icon.color: Theme.secondaryText
                        implicitWidth: 30
                        display: AbstractButton.IconOnly
                        text: qsTr("Suggested servers")
                        onClicked: hostMenu.popup()
                        Menu {
                            id: hostMenu
                            Repeater {
                                model: step.setup.hostChoices
                                // Server names from DNS answers: shown as written.
                                delegate: PlainMenuItem {
                                    required property string modelData
                                    required property int index
                                    objectName: "hostChoice" + index
                                    text: modelData
                                    onTriggered: step.setup.host = modelData
                                }
                            }
                        }
                    }
                }
            }
            RowDivider { visible: step.kind === "imap" }
            CardRow {
                objectName: "portRow"
                visible: step.kind === "imap"
                tint: step.setup.serverRowsRed ? Theme.red : undefined
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Port")
                        textFormat: Text.PlainText
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    RowLayout {
                        spacing: 4
                        TextField {
                            objectName: "portField"
                            Layout.preferredWidth: 80
                            horizontalAlignment: TextInput.AlignRight
                            background: null
                            color: Theme.text
                            text: step.setup.port
                            placeholderText: "993"
                            inputMethodHints: Qt.ImhDigitsOnly
                            Accessible.name: qsTr("Port")
                            onTextEdited: step.setup.port = text
                        }
                        Label {
                            text: "· TLS"
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                    }
                }
            }
            RowDivider { visible: step.kind === "imap" }
            FieldRow {
                objectName: "usernameRow"
                visible: step.kind === "imap"
                title: qsTr("User name")
                text: step.setup.username
                placeholderText: step.setup.email
                field.objectName: "usernameField"
                field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onEdited: (text) => step.setup.username = text
            }
            RowDivider { visible: step.kind === "imap" }
            FieldRow {
                id: passwordRow
                objectName: "passwordRow"
                visible: step.kind === "imap"
                title: qsTr("Password")
                secret: true
                text: step.setup.password
                problem: step.setup.passwordRowRed
                field.objectName: "passwordField"
                onEdited: (text) => step.setup.password = text
            }
        }

        ProblemView {
            objectName: "accountProblem"
            visible: step.setup.problem >= 0
            problem: step.setup.problem
            detail: step.setup.problemDetail
            server: step.setup.problemServer
            actionLabel: step.setup.problemOffersAppPassword ? qsTr("Create App Password…") : ""
            onAction: Qt.openUrlExternally(step.setup.appPasswordPageUrl())
        }

        // Gmail notes.
        ColumnLayout {
            visible: !step.setup.added && step.kind === "gmail"
            Layout.fillWidth: true
            spacing: 12
            FieldHint {
                visible: step.setup.appPasswordShapeHint
                warning: true
                text: qsTr("An app password has 16 letters. Your normal password won’t work.")
            }
            InfoCallout {
                visible: step.setup.problem < 0
                symbol: "key"
                tint: Theme.accent
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Gmail needs an app password")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("It’s a 16-letter password Google creates just for Tolm, so your real password is never shared. You need 2-Step Verification turned on. It takes about a minute.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    visible: step.setup.detectedWorkspace
                    text: qsTr("This is a Google Workspace address: your administrator must allow IMAP and app passwords.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                }
                TolmButton {
                    objectName: "createAppPasswordLink"
                    flat: true
                    symbol: "arrow.up.forward.square"
                    text: qsTr("Create an app password in your Google account")
                    font.weight: Font.DemiBold
                    palette.buttonText: Theme.accent
                    Accessible.description: qsTr("Opens Google’s app passwords page in your browser.")
                    onClicked: Qt.openUrlExternally(step.setup.appPasswordPageUrl())
                }
            }
            HelpText { text: qsTr("You can paste it with or without the spaces.") }
        }

        // Microsoft notes.
        InfoCallout {
            visible: !step.setup.added && step.kind === "microsoft"
            symbol: "person.badge.key"
            tint: Theme.accent
            Label {
                Layout.fillWidth: true
                text: qsTr("Sign in with Microsoft")
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Your browser opens Microsoft’s sign-in page. Tolm never sees your password: Microsoft gives it permission to read your mail over IMAP, and you can revoke it at any time in your Microsoft account.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                visible: step.setup.detectedWorkOrSchool
                text: qsTr("Work or school account (Microsoft 365): your organization may need to approve Tolm first.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }
        }

        // IMAP notes.
        ColumnLayout {
            visible: !step.setup.added && step.kind === "imap"
            Layout.fillWidth: true
            spacing: 10
            FieldHint {
                objectName: "hostHint"
                visible: step.setup.hostHint.length > 0
                text: step.setup.hostHint
            }
            FieldHint {
                objectName: "usernameHint"
                visible: step.setup.usernameHint.length > 0
                text: step.setup.usernameHint
            }
            FieldHint {
                objectName: "portHint"
                visible: step.setup.portHint
                text: qsTr("Enter a port number between 1 and 65535 (usually 993).")
            }
            // A server the domain's settings name outside the domain: used
            // only when the user says so, since the answer is not signed.
            Repeater {
                model: step.setup.offeredServers
                delegate: InfoCallout {
                    id: offer
                    required property var modelData
                    required property int index
                    objectName: "offeredServer" + index
                    visible: step.setup.host !== modelData.host
                    symbol: "questionmark.circle"
                    tint: Theme.accent
                    Label {
                        Layout.fillWidth: true
                        //: %1 is a server's name, %2 the domain of the mail address
                        text: qsTr("The mail settings of %2 name the server %1, which is outside %2. Use it only if you know it belongs to your mail provider.").arg(offer.modelData.host, offer.modelData.domain)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                    TolmButton {
                        objectName: "useOfferedServer" + offer.index
                        //: %1 is a server's name
                        text: qsTr("Use %1").arg(offer.modelData.host)
                        onClicked: step.setup.useOfferedServer(offer.index)
                    }
                }
            }
            InfoCallout {
                visible: step.setup.problem < 0 && step.setup.knownProvider.length > 0 && step.setup.knownNeedsAppPassword
                symbol: "key"
                tint: Theme.accent
                Label {
                    Layout.fillWidth: true
                    //: %1 is the name of a mail provider, given twice
                    text: qsTr("%1 needs an app-specific password, created in your %1 account settings.").arg(step.setup.knownProvider)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
            }
            HelpText {
                visible: step.setup.problem < 0 && step.setup.knownProvider.length > 0 && !step.setup.knownNeedsAppPassword
                //: %1 is the name of a mail provider
                text: qsTr("Settings for %1 filled in.").arg(step.setup.knownProvider)
            }
            HelpText {
                text: qsTr("Tolm connects securely over TLS (usually port 993). The server and port are in your provider’s help pages; the user name is often your full address.")
            }
        }

        // No provider yet.
        ColumnLayout {
            visible: !step.setup.added && step.kind === ""
            Layout.fillWidth: true
            spacing: 8
            FieldHint {
                objectName: "emailHint"
                visible: step.setup.emailHint.length > 0
                text: step.setup.emailHint
            }
            HelpText {
                visible: step.setup.emailHint.length === 0
                text: qsTr("Tolm works out how to connect from your address.")
            }
            RowLayout {
                visible: step.importMbox !== null && step.importMbox !== undefined
                Layout.topMargin: 8
                spacing: 4
                Label {
                    text: qsTr("Have a Google Takeout file?")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondaryText
                }
                TolmButton {
                    objectName: "importTakeout"
                    flat: true
                    text: qsTr("Import it…")
                    font.pixelSize: Theme.calloutSize
                    palette.buttonText: Theme.accent
                    onClicked: step.importMbox()
                }
            }
        }
    }

    footer: StepFooter {
        back: step.back
        cancel: step.cancel
        busy: false
        primaryButton: primary
        // Return in the address field looks the provider up again, also
        // once the sign-in fields show.
        returnAction: emailRow.field.activeFocus && !step.setup.added && !step.busy ? step.setup.detect : null

        Label {
            textFormat: Text.PlainText
            objectName: "accountBrowserWaiting"
            visible: step.browser !== null && step.browser.waiting
            text: qsTr("Waiting for sign-in in your browser…")
            color: Theme.secondaryText
        }
        TolmButton {
            objectName: "accountBrowserCancel"
            visible: step.browser !== null && step.browser.waiting
            text: qsTr("Cancel Sign-In")
            onClicked: step.browser.cancel()
        }
        ProgressNote {
            objectName: "accountProgress"
            visible: step.busy
            text: step.setup.working ? qsTr("Testing the connection…") : qsTr("Saving…")
        }
        TolmButton {
            id: primary
            objectName: "accountPrimary"
            prominent: true
            text: {
                if (step.setup.added)
                    return qsTr("Continue")
                if (step.kind === "microsoft")
                    return qsTr("Sign In with Microsoft")
                if (step.kind === "")
                    return qsTr("Continue")
                return step.setup.problem >= 0 ? qsTr("Try Again") : qsTr("Test Connection")
            }
            enabled: {
                if (step.setup.added)
                    return !step.setup.saving && !step.setup.leavesNothing
                if (step.kind === "microsoft")
                    return !step.setup.working
                if (step.kind === "")
                    return step.setup.canLookUp && !step.setup.detecting
                return step.setup.canTest && !step.setup.working
            }
            onClicked: {
                if (step.setup.added)
                    step.setup.saveFoldersAndContinue()
                else if (step.kind === "microsoft")
                    step.setup.signInWithMicrosoft()
                else if (step.kind === "")
                    step.setup.detect()
                else
                    step.setup.testConnection()
            }
        }
    }
}
