// The import sheet: mbox files, Apple Mail mailboxes and Google Takeout
// exports into an offline account (a new one named here, or an existing
// one), then the import's progress, its report with the reasons why
// messages were not imported, and the state of an import that stopped.
// Closing the sheet never stops an import, only "Stop" does.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tolm

Pane {
    id: sheet

    property AppModel appModel: null
    // The ImportModel of this import.
    property var model: null
    // Optional: the main window's navigation, told the account's page.
    property var navigation: null
    signal dismissed()

    property bool showsAdvanced: false

    readonly property alias sheetModel: view
    readonly property string phase: view.phase
    readonly property var result: view.result
    readonly property bool hasResult: result.imported !== undefined
    readonly property real scrollMax: Screen.desktopAvailableHeight > 0
        ? Math.max(320, Math.min(640, Screen.desktopAvailableHeight - 260)) : 540

    function num(v) { return v === undefined || v === null ? 0 : v }
    function count(phrase, n) { return CountText.regroup(phrase, n) }
    function stripLabel(phrase, n) { return CountText.label(phrase, n) }
    function close() { sheet.dismissed() }
    function cancel() { footer.press(footer.cancelButton) }

    implicitWidth: 600
    implicitHeight: frame.implicitHeight
    padding: 0
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    ImportSheetModel {
        id: view
        appModel: sheet.appModel
        importModel: sheet.model
        // The account became known: the window shows its page.
        onAccountIdChanged: {
            if (accountId < 0)
                return
            if (sheet.appModel)
                sheet.appModel.importStarted()
            if (sheet.navigation)
                sheet.navigation.select("account", accountId)
        }
        onPhaseChanged: if (sheet.appModel) sheet.appModel.importStarted()
    }

    Component.onCompleted: {
        if (model && model.createsAccount && phase === "choosing")
            Qt.callLater(() => nameField.field.forceActiveFocus())
    }

    ColumnLayout {
        id: frame
        width: parent.width
        spacing: 0

        SheetScroll {
            objectName: "importScroll"
            Layout.fillWidth: true
            fitting: true
            maxHeight: sheet.scrollMax

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18

                // --- Choosing -------------------------------------------------------
                ColumnLayout {
                    objectName: "choosingBody"
                    visible: sheet.phase === "choosing"
                    Layout.fillWidth: true
                    spacing: 18

                    SheetHeader {
                        objectName: "importHeader"
                        title: sheet.model && sheet.model.createsAccount ? qsTr("Import mail from .mbox files")
                                                                         : qsTr("Import more into %1").arg(view.label)
                        detail: qsTr("Tolm copies the messages into an offline account on this computer and your destinations. Your files aren’t changed.")
                    }

                    ColumnLayout {
                        objectName: "choosingGroups"
                        Layout.fillWidth: true
                        spacing: 14
                        enabled: !(sheet.model && sheet.model.busy)

                        // Account
                        ColumnLayout {
                            visible: sheet.model ? sheet.model.createsAccount : false
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("Account") }
                            CardRows {
                                FieldRow {
                                    id: nameField
                                    objectName: "nameRow"
                                    title: qsTr("Name")
                                    placeholderText: qsTr("Imported Mail")
                                    text: sheet.model ? sheet.model.accountName : ""
                                    onEdited: (text) => sheet.model.accountName = text
                                    Component.onCompleted: field.objectName = "nameField"
                                }
                            }
                            HelpText {
                                text: qsTr("An offline account has no server: there is nothing to download later. Tolm keeps its mail here and copies it to the destinations you check below. Search it, export it or restore it into another account like any other.")
                            }
                        }

                        // Files found
                        ColumnLayout {
                            objectName: "filesSection"
                            visible: view.hasDiscovery
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("Files found") }
                            CardRows {
                                Repeater {
                                    model: view.fileRows
                                    delegate: ColumnLayout {
                                        id: fileEntry
                                        required property var modelData
                                        required property int index
                                        Layout.fillWidth: true
                                        spacing: 0
                                        RowDivider { visible: fileEntry.index > 0 }
                                        CardRow {
                                            objectName: "fileRow"
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: [fileEntry.modelData.name, fileEntry.modelData.detail, fileEntry.modelData.size]
                                                .filter(t => t.length > 0).join(", ")
                                            RowLayout {
                                                Layout.fillWidth: true
                                                spacing: 10
                                                SymbolIcon {
                                                    Layout.preferredWidth: 18
                                                    symbol: fileEntry.modelData.symbol
                                                }
                                                ColumnLayout {
                                                    Layout.fillWidth: true
                                                    spacing: 1
                                                    Label {
                                                        objectName: "fileName"
                                                        Layout.fillWidth: true
                                                        text: fileEntry.modelData.name
                                                        textFormat: Text.PlainText
                                                        elide: Text.ElideMiddle
                                                        color: Theme.text
                                                        Accessible.ignored: true
                                                    }
                                                    Label {
                                                        objectName: "fileDetail"
                                                        visible: fileEntry.modelData.detail.length > 0
                                                        Layout.fillWidth: true
                                                        text: fileEntry.modelData.detail
                                                        textFormat: Text.PlainText
                                                        elide: Text.ElideMiddle
                                                        font.pixelSize: Theme.captionSize
                                                        color: Theme.secondaryText
                                                        Accessible.ignored: true
                                                    }
                                                }
                                                Label {
                                                    text: fileEntry.modelData.size
                                                    textFormat: Text.PlainText
                                                    color: Theme.secondaryText
                                                    Accessible.ignored: true
                                                }
                                            }
                                        }
                                    }
                                }
                                RowDivider { visible: view.moreFiles > 0 }
                                CardRow {
                                    objectName: "moreFilesRow"
                                    visible: view.moreFiles > 0
                                    Label {
                                        text: sheet.count(qsTr("and %Ln more", "", sheet.num(view.moreFiles)), sheet.num(view.moreFiles))
                                        textFormat: Text.PlainText
                                        color: Theme.secondaryText
                                    }
                                }
                            }
                            HelpText {
                                objectName: "filesSummary"
                                text: sheet.count(qsTr("%Ln files · %1", "", view.fileCount).arg(view.filesSize), view.fileCount)
                            }
                            RowLayout {
                                objectName: "takeoutNote"
                                visible: view.takeout
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                spacing: 8
                                SymbolIcon { Layout.alignment: Qt.AlignTop; symbol: "tag"; color: Theme.accent }
                                Label {
                                    Layout.fillWidth: true
                                    text: qsTr("A Google Takeout export: Tolm keeps its labels, Trash and Spam as in Gmail, so restoring it into Gmail brings the labels back.")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.calloutSize
                                    color: Theme.text
                                }
                            }
                        }

                        // Back Up To
                        ColumnLayout {
                            objectName: "destinationsSection"
                            visible: sheet.model ? sheet.model.createsAccount : false
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("Back Up To") }
                            CardRows {
                                Repeater {
                                    model: view.destinationRows
                                    delegate: ColumnLayout {
                                        id: destination
                                        required property var modelData
                                        required property int index
                                        Layout.fillWidth: true
                                        spacing: 0
                                        RowDivider { visible: destination.index > 0 }
                                        CardRow {
                                            ColumnLayout {
                                                Layout.fillWidth: true
                                                spacing: 2
                                                CheckBox {
                                                    id: destinationCheck
                                                    objectName: "destinationCheck"
                                                    text: destination.modelData.label
                                                    checked: destination.modelData.chosen
                                                    Accessible.name: qsTr("Back up to %1").arg(destination.modelData.label)
                                                    onToggled: view.setDestination(destination.modelData.id, checked)
                                                    contentItem: RowLayout {
                                                        spacing: 6
                                                        SymbolIcon {
                                                            Layout.leftMargin: destinationCheck.indicator.width + destinationCheck.spacing
                                                            symbol: destination.modelData.symbol
                                                        }
                                                        Label {
                                                            text: destination.modelData.label
                                                            textFormat: Text.PlainText
                                                            color: Theme.text
                                                            Accessible.ignored: true
                                                        }
                                                    }
                                                }
                                                Label {
                                                    visible: !destination.modelData.inUse
                                                    Layout.leftMargin: 20
                                                    text: qsTr("Paused for every account")
                                                    textFormat: Text.PlainText
                                                    font.pixelSize: Theme.captionSize
                                                    color: Theme.secondaryText
                                                }
                                            }
                                        }
                                    }
                                }
                                RowDivider { visible: view.destinationRows.length > 0 }
                                CardRow {
                                    CheckBox {
                                        objectName: "onlyHereCheck"
                                        text: qsTr("Keep it only on this computer for now")
                                        checked: sheet.model ? sheet.model.onlyOnThisComputer : false
                                        Accessible.name: text
                                        onToggled: view.keepOnlyHere(checked)
                                    }
                                }
                            }
                            HelpText {
                                objectName: "destinationsHelp"
                                visible: text.length > 0
                                text: sheet.model && sheet.model.onlyOnThisComputer
                                    ? qsTr("If this computer is lost, stolen or its disk fails, this mail is lost with it. You can choose destinations for it later in Settings › Destinations.")
                                    : !view.destinationsChosen
                                        ? qsTr("Check a destination, or keep the account only on this computer for now.") : ""
                            }
                        }

                        // Advanced
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            DisclosureButton {
                                id: advancedToggle
                                objectName: "advancedToggle"
                                title: qsTr("Advanced")
                                textSize: Theme.calloutSize
                                strong: true
                                expanded: sheet.showsAdvanced
                                onClicked: sheet.showsAdvanced = !sheet.showsAdvanced
                            }
                            ColumnLayout {
                                visible: sheet.showsAdvanced
                                Layout.fillWidth: true
                                Layout.topMargin: 6
                                spacing: 6
                                CardRows {
                                    CardRow {
                                        MenuRow {
                                            objectName: "formatMenu"
                                            menu.implicitContentWidthPolicy: ComboBox.WidestText
                                            title: qsTr("Read the files as")
                                            options: [
                                                { text: qsTr("Automatic"), value: 0 },
                                                { text: qsTr("Google Takeout (labels)"), value: 1 },
                                                { text: qsTr("One folder per file"), value: 2 }
                                            ]
                                            selection: view.format
                                            onChosen: (value) => view.format = value
                                        }
                                    }
                                }
                                HelpText {
                                    text: qsTr("Automatic recognises a Google Takeout export by its labels. Otherwise each file becomes a folder named after it.")
                                }
                            }
                        }
                    }

                    IssueCallout {
                        objectName: "importProblem"
                        visible: view.problemTitle.length > 0
                        symbol: "exclamationmark.triangle"
                        title: view.problemTitle
                        detail: view.problemDetail
                    }
                }

                // --- Running --------------------------------------------------------
                ColumnLayout {
                    objectName: "runningBody"
                    visible: sheet.phase === "running"
                    Layout.fillWidth: true
                    spacing: 18
                    SheetHeader {
                        title: qsTr("Importing into %1…").arg(view.label)
                        detail: qsTr("You can close this window: the import goes on. If it stops, Tolm offers to continue.")
                        symbol: "tray.and.arrow.down"
                    }
                    InsetCard {
                        objectName: "runningCard"
                        padding: 16
                        Accessible.role: Accessible.StaticText
                        Accessible.name: readLabel.text + " " + ofLabel.text
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            // The amount read at the leading edge, the total at
                            // the trailing one, placed by anchors: a row layout
                            // made while the sheet still chose its files kept
                            // the total at its start once it showed, drawn over
                            // the amount read until the amount next changed.
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: Math.max(readLabel.implicitHeight, ofLabel.implicitHeight)
                                Label {
                                    id: readLabel
                                    objectName: "bytesRead"
                                    anchors.left: parent.left
                                    anchors.right: ofLabel.left
                                    anchors.rightMargin: ofLabel.width > 0 ? 8 : 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: qsTr("%1 read").arg(CountText.bytes(view.done))
                                    textFormat: Text.PlainText
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    Accessible.ignored: true
                                }
                                Label {
                                    id: ofLabel
                                    objectName: "bytesTotal"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: implicitWidth
                                    text: view.total >= 1 ? qsTr("of %1").arg(CountText.bytes(view.total)) : ""
                                    textFormat: Text.PlainText
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                            }
                            ProgressBar {
                                objectName: "importBar"
                                Layout.fillWidth: true
                                indeterminate: view.total < 1
                                from: 0
                                to: Math.max(1, view.total)
                                value: Math.min(view.done, view.total)
                                Accessible.ignored: true
                            }
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("Messages already in the account aren’t added twice.")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.calloutSize
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                // --- Finished -------------------------------------------------------
                ColumnLayout {
                    objectName: "reportBody"
                    visible: sheet.phase === "finished" && sheet.hasResult
                    Layout.fillWidth: true
                    spacing: 18
                    readonly property var r: sheet.phase === "finished" && sheet.hasResult ? sheet.result : ({})
                    readonly property int problems: r.problems || 0
                    SheetHeader {
                        objectName: "reportHeader"
                        title: parent.problems > 0
                            ? sheet.count(qsTr("Import finished with %Ln problems", "", sheet.num(parent.problems)), sheet.num(parent.problems))
                            : qsTr("Import finished")
                        detail: view.label
                        symbol: parent.problems > 0 ? "exclamationmark" : "checkmark"
                        tint: parent.problems > 0 ? Theme.orange : Theme.green
                    }
                    CountsStrip {
                        objectName: "reportStrip"
                        readonly property var r: parent.r
                        items: r.imported === undefined ? [] : [
                            { value: sheet.num(r.imported), tint: Theme.green,
                              label: sheet.stripLabel(qsTr("%Ln imported", "", sheet.num(r.imported)), sheet.num(r.imported)) },
                            { value: sheet.num(r.duplicates), tint: Theme.secondaryText,
                              label: sheet.stripLabel(qsTr("%Ln already there", "", sheet.num(r.duplicates)), sheet.num(r.duplicates)) },
                            { value: sheet.num(r.unparseable), tint: r.unparseable > 0 ? Theme.orange : Theme.secondaryText,
                              label: sheet.stripLabel(qsTr("%Ln not imported", "", sheet.num(r.unparseable)), sheet.num(r.unparseable)) }
                        ]
                    }
                    IssueCallout {
                        objectName: "unreadableCallout"
                        visible: (parent.r.unreadableFiles || 0) >= 1
                        symbol: "exclamationmark.triangle"
                        title: sheet.count(qsTr("%Ln files couldn’t be read to the end", "", sheet.num(parent.r.unreadableFiles || 0)), sheet.num(parent.r.unreadableFiles || 0))
                        detail: qsTr("Check that it’s still there and the disk is connected, then retry: Tolm goes on from where it stopped.")
                    }
                    IssueCallout {
                        objectName: "alreadyImportedCallout"
                        readonly property int n: parent.r.alreadyImportedFiles || 0
                        visible: n >= 1
                        symbol: "info.circle"
                        tint: Theme.accent
                        title: sheet.count(qsTr("%Ln files were already imported into this account", "", sheet.num(n)), sheet.num(n))
                        detail: n === 1
                            ? qsTr("Tolm didn’t read it again, so it adds nothing here. Its messages are in the account.")
                            : qsTr("Tolm didn’t read them again, so they add nothing here. Their messages are in the account.")
                    }
                    ColumnLayout {
                        objectName: "reasonsSection"
                        visible: view.reasonRows.length > 0
                        Layout.fillWidth: true
                        spacing: 6
                        GroupTitle { text: qsTr("Not imported") }
                        CardRows {
                            Repeater {
                                model: view.reasonRows
                                delegate: ColumnLayout {
                                    id: reason
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    RowDivider { visible: reason.index > 0 }
                                    CardRow {
                                        objectName: "reasonRow"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: reason.modelData.title + ", " + countLabel.text + "\n" + reason.modelData.detail
                                        RowLayout {
                                            Layout.fillWidth: true
                                            spacing: 12
                                            ColumnLayout {
                                                Layout.fillWidth: true
                                                spacing: 2
                                                Label {
                                                    objectName: "reasonTitle"
                                                    Layout.fillWidth: true
                                                    text: reason.modelData.title
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    color: Theme.text
                                                    Accessible.ignored: true
                                                }
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: reason.modelData.detail
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    font.pixelSize: Theme.captionSize
                                                    color: Theme.secondaryText
                                                    Accessible.ignored: true
                                                }
                                            }
                                            Label {
                                                id: countLabel
                                                Layout.alignment: Qt.AlignTop
                                                text: GroupedNumber.string(reason.modelData.count, GroupedNumber.locale)
                                                textFormat: Text.PlainText
                                                color: Theme.orange
                                                Accessible.ignored: true
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        readonly property var r: parent.r
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Find the messages in Search, or open the account to see its folders.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.calloutSize
                            color: Theme.text
                        }
                        Label {
                            objectName: "updatedNote"
                            visible: (parent.r.updated || 0) >= 1
                            Layout.fillWidth: true
                            text: sheet.count(qsTr("%Ln messages already there got their labels or flags from this export.", "", sheet.num(parent.r.updated || 0)), sheet.num(parent.r.updated || 0))
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "undatedNote"
                            visible: (parent.r.undated || 0) >= 1
                            Layout.fillWidth: true
                            text: sheet.count(qsTr("%Ln messages had no date: they are filed under January 1970.", "", sheet.num(parent.r.undated || 0)), sheet.num(parent.r.undated || 0))
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "sinksNote"
                            visible: parent.r.sinksUnavailable === true
                            Layout.fillWidth: true
                            text: qsTr("Some destinations weren’t available: Tolm uploads the imported mail with the next backup.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                }

                // --- Interrupted ----------------------------------------------------
                ColumnLayout {
                    id: interruptedBody
                    objectName: "interruptedBody"
                    visible: sheet.phase === "interrupted" || (sheet.phase === "finished" && !sheet.hasResult)
                    Layout.fillWidth: true
                    spacing: 18
                    readonly property var r: sheet.phase === "interrupted" && sheet.hasResult ? sheet.result : ({})
                    SheetHeader {
                        objectName: "pausedHeader"
                        title: qsTr("Import paused")
                        detail: parent.r.cancelled === true
                            ? qsTr("You stopped it. What was imported stays, and nothing is added twice.")
                            : qsTr("The import stopped before the end. What was imported stays, and nothing is added twice.")
                        symbol: "pause.fill"
                    }
                    CountsStrip {
                        objectName: "pausedStrip"
                        readonly property var r: parent.r
                        visible: r.imported !== undefined
                        items: r.imported === undefined ? [] : [
                            { value: sheet.num(r.imported), tint: Theme.green,
                              label: sheet.stripLabel(qsTr("%Ln imported", "", sheet.num(r.imported)), sheet.num(r.imported)) },
                            { value: sheet.num(r.duplicates), tint: Theme.secondaryText,
                              label: sheet.stripLabel(qsTr("%Ln already there", "", sheet.num(r.duplicates)), sheet.num(r.duplicates)) }
                        ]
                    }
                    InsetCard {
                        objectName: "pausedBytes"
                        readonly property var r: parent.r
                        visible: r.imported !== undefined && view.totalBytes >= 1
                        padding: 16
                        Accessible.role: Accessible.StaticText
                        Accessible.name: pausedRead.text
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                id: pausedRead
                                text: qsTr("%1 of %2 read").arg(CountText.bytes(interruptedBody.r.bytesRead || 0)).arg(CountText.bytes(view.totalBytes))
                                textFormat: Text.PlainText
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                from: 0
                                to: Math.max(1, view.totalBytes)
                                value: Math.min(interruptedBody.r.bytesRead || 0, view.totalBytes)
                                Accessible.ignored: true
                            }
                        }
                    }
                    IssueCallout {
                        objectName: "pausedProblem"
                        visible: view.problemTitle.length > 0
                        symbol: "exclamationmark.triangle"
                        title: view.problemTitle
                        detail: view.problemDetail
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Continue picks up where it stopped. You can also continue later from the account’s page.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                    }
                }
            }
        }

        SheetFooter {
            id: footer
            objectName: "importFooter"
            cancelButton: sheet.phase === "choosing" ? cancelButton
                        : sheet.phase === "running" ? closeButton
                        : sheet.phase === "interrupted" ? laterButton : null
            primaryButton: sheet.phase === "choosing" ? importButton
                         : sheet.phase === "finished" ? doneButton
                         : sheet.phase === "interrupted" ? continueButton : null

            TolmButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: sheet.phase === "choosing"
                text: qsTr("Cancel")
                onClicked: { sheet.model.discardChoice(); sheet.close() }
            }
            TolmButton {
                objectName: "stopButton"
                visible: sheet.phase === "running"
                text: qsTr("Stop")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Stop after the current message. Continue later goes on from there.")
                onClicked: sheet.model.cancel()
            }
            ExportLogsButton {
                visible: sheet.phase === "finished"
                logsDirectory: sheet.appModel ? sheet.appModel.logsDirectory : ""
            }
            TolmButton {
                objectName: "discardButton"
                visible: sheet.phase === "interrupted"
                text: qsTr("Discard")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Forget this import. What was imported stays in the account.")
                onClicked: { sheet.model.forget(); sheet.close() }
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: closeButton
                objectName: "closeButton"
                visible: sheet.phase === "running"
                text: qsTr("Close")
                onClicked: sheet.close()
            }
            TolmButton {
                objectName: "retryButton"
                visible: sheet.phase === "finished" && sheet.model && sheet.model.canRetry
                text: qsTr("Retry")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Read again what couldn’t be read. What was imported isn’t added twice.")
                onClicked: sheet.model.resume()
            }
            TolmButton {
                id: doneButton
                objectName: "doneButton"
                visible: sheet.phase === "finished"
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.close()
            }
            TolmButton {
                id: laterButton
                objectName: "laterButton"
                visible: sheet.phase === "interrupted"
                text: qsTr("Later")
                onClicked: sheet.close()
            }
            TolmButton {
                id: continueButton
                objectName: "continueButton"
                visible: sheet.phase === "interrupted"
                prominent: true
                text: qsTr("Continue Import")
                onClicked: sheet.model.resume()
            }
            TolmButton {
                id: importButton
                objectName: "importButton"
                visible: sheet.phase === "choosing"
                prominent: true
                enabled: sheet.model ? sheet.model.canStart : false
                text: qsTr("Import")
                onClicked: sheet.model.start()
            }
        }
    }
}
