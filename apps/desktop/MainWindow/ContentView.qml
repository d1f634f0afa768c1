// The content of the main window in each phase of the model: a spinner
// while it opens (or, when the archive could not be read before any data
// came or the start failed, an error with "Try Again"), the setup wizard until the first setup
// is complete, then the main view. Over every phase: the import sheet, the
// file choice of an import, the error alert and the notice alert.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Pane {
    id: root

    property AppModel appModel
    property MainNavigation navigation

    readonly property bool loaded: appModel !== null && appModel.loaded
    readonly property bool onboardingDone: appModel !== null && appModel.onboardingDone
    readonly property bool startFailed: appModel !== null && appModel.startFailed
    // A start failure wins over data already shown: the index file gone
    // while the window runs stops it as at a start without it.
    readonly property string phase: startFailed ? "failed"
                                    : !loaded ? (appModel !== null && appModel.observationFailed ? "failed" : "opening")
                                    : (onboardingDone ? "main" : "welcome")
    property var importPopup: null
    // A sheet or alert of the window shows (the find command then beeps).
    readonly property bool sheetOpen: importPopup !== null || errorAlert.opened || noticeAlert.opened
                                      || importChooser.opened
                                      || (mainLoader.item !== null && mainLoader.item.sheetOpen)

    objectName: "contentView"
    padding: 0
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    // Opening.
    BusyIndicator {
        objectName: "openingSpinner"
        anchors.centerIn: parent
        visible: root.phase === "opening"
        running: visible
        Accessible.name: qsTr("Opening Tolm")
    }

    // The start failed (its problem says why), or the archive could not be
    // read before any data came.
    ColumnLayout {
        objectName: "openFailedPage"
        anchors.centerIn: parent
        width: Math.min(420, root.width - 48)
        visible: root.phase === "failed"
        spacing: Theme.blockGap

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "exclamationmark.triangle.fill"
            size: 32
            color: Theme.orange
        }
        Label {
            objectName: "openFailedTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: !root.startFailed ? qsTr("Tolm can’t read its archive")
                                    : (ProblemTexts.revision >= 0 ? ProblemTexts.title(root.appModel.startProblem) : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            objectName: "openFailedText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: !root.startFailed ? qsTr("It tries again by itself. Your saved mail is not affected.")
                  : (ProblemTexts.revision >= 0 ? ProblemTexts.startText(root.appModel.startProblem,
                                                                         root.appModel.startProblemDetail) : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        TolmButton {
            objectName: "retryOpenButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.blockGap
            text: qsTr("Try Again")
            symbol: "arrow.clockwise"
            onClicked: root.appModel.retryObservation()
        }
    }

    // The first run: the setup wizard fills the window.
    Loader {
        id: welcomeLoader
        anchors.fill: parent
        active: root.phase === "welcome"
        sourceComponent: OnboardingView {
            appModel: root.appModel
            navigation: root.navigation
            startStep: "welcome"
            onImportMboxRequested: root.navigation.importMbox(-1)
        }
    }

    // Everything after the first setup.
    Loader {
        id: mainLoader
        anchors.fill: parent
        active: root.phase === "main"
        sourceComponent: MainView {
            appModel: root.appModel
            navigation: root.navigation
        }
    }

    // The import sheet, shown while the navigation holds one.
    Component {
        id: sheetComponent
        WindowSheetPopup {}
    }
    Component {
        id: importSheet
        ImportView {}
    }

    function showImportSheet() {
        if (importPopup) {
            importPopup.finished.disconnect(importClosed)
            importPopup.dismiss()
            importPopup = null
        }
        if (!navigation || !navigation.importSheet)
            return
        importPopup = sheetComponent.createObject(root, {
            sheet: importSheet,
            properties: { model: navigation.importSheet, appModel: appModel, navigation: navigation }
        })
        importPopup.finished.connect(importClosed)
        importPopup.open()
    }

    function importClosed() {
        importPopup = null
        navigation.closeImportSheet()
    }

    Connections {
        target: root.navigation
        function onImportSheetChanged() {
            if (root.navigation.importSheet)
                root.showImportSheet()
            else if (root.importPopup)
                root.importPopup.dismiss()
        }
        function onChooseImportFiles(accountId) { importChooser.ask(accountId) }
    }

    ImportChooser {
        id: importChooser
        onChosen: (urls, accountId) => root.navigation.importFiles(urls, accountId)
    }

    AlertDialog {
        id: errorAlert
        objectName: "errorAlert"
        title: root.appModel && root.appModel.errorTitle.length > 0 ? root.appModel.errorTitle
                                                                     : qsTr("Something went wrong")
        text: root.appModel ? root.appModel.errorMessage : ""
        onAcknowledged: root.appModel.dismissError()
    }

    AlertDialog {
        id: noticeAlert
        objectName: "noticeAlert"
        title: Qt.application.displayName
        text: root.appModel ? root.appModel.notice : ""
        onAcknowledged: root.appModel.dismissNotice()
    }
}
