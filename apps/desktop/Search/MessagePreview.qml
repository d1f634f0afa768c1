// The right-hand column of the search page: the one selected message with
// its header, actions, attachments and body (the safe HTML view, or its
// plain text), or a placeholder. Links clicked in the body are only opened
// after the question, with the desktop's handler.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

Item {
    id: preview

    // One line of the link question naming a mailto link's recipients of
    // one kind; none when there are none.
    component RecipientLine: Text {
        property string label
        property string addresses
        Layout.fillWidth: true
        visible: addresses.length > 0
        text: label + ": " + addresses
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: BidiText.spoken(text)
    }

    property AppModel appModel
    // The selected hit (SearchModel.selectedHit): empty unless exactly one
    // message is selected.
    property var hit: ({})
    property int selected: 0
    readonly property alias model: previewModel
    readonly property bool hasHit: hit !== undefined && hit !== null && hit.id !== undefined
    property url pendingLink: ""
    readonly property alias linkQuestion: linkQuestion
    readonly property var bodyView: bodyLoader.item

    // The save dialogs' answers; the tests call these directly.
    function exportTo(path) { appModel.exportEML(hit.id, path) }
    function saveAttachmentTo(index, path) { appModel.saveAttachment(previewModel.messageId, index, path) }
    function openInMail() { appModel.openInMail(hit.id, hit.subject !== undefined && hit.subject !== null ? hit.subject : "") }
    function askExport() {
        exportDialog.openFor(preview.appModel.suggestedMessageName(preview.hit.subject || "", preview.hit.id))
    }
    function localPath(url) { return decodeURIComponent(url.toString().replace(/^file:\/\//, "")) }

    MessagePreviewModel {
        id: previewModel
        appModel: preview.appModel
        hitId: preview.hasHit ? preview.hit.id : -1
        onLinkActivated: url => {
            preview.pendingLink = url
            linkQuestion.open()
        }
    }

    // Placeholders.
    component Placeholder: ColumnLayout {
        property string symbol
        property string title
        property string detail
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 8
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; symbol: parent.symbol; size: 40 }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: parent.detail
            textFormat: Text.PlainText
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }

    Placeholder {
        objectName: "previewEmpty"
        visible: !preview.hasHit && preview.selected < 2
        symbol: "envelope.open"
        title: qsTr("No message selected")
    }
    Placeholder {
        objectName: "previewSeveral"
        visible: !preview.hasHit && preview.selected >= 2
        symbol: "square.stack"
        title: SearchTexts.messagesSelectedText(preview.selected)
        detail: qsTr("Restore them together with Restore Selected.")
    }
    Placeholder {
        objectName: "previewFailed"
        visible: preview.hasHit && previewModel.state === "failed"
        symbol: "exclamationmark.triangle"
        title: qsTr("Can\u2019t open this message")
        detail: qsTr("Its copy on this computer can\u2019t be read. Export .eml may still work from a destination.")
    }
    BusyIndicator {
        objectName: "previewLoading"
        anchors.centerIn: parent
        visible: preview.hasHit && previewModel.state === "loading"
        running: visible
    }

    ColumnLayout {
        id: message
        objectName: "previewMessage"
        anchors.fill: parent
        visible: preview.hasHit && previewModel.state === "message"
        spacing: 0

        // The header scrolls on its own once it would take more than half
        // of the column (a very long subject, many recipients or
        // attachments), so the body always keeps the rest.
        ScrollView {
            id: headerScroll
            objectName: "previewHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(headerContent.implicitHeight, Math.max(message.height / 2, 120))
            contentWidth: availableWidth
            contentHeight: headerContent.implicitHeight
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            clip: true

            Item {
                id: headerContent
                width: headerScroll.availableWidth
                implicitHeight: header.implicitHeight + 26

                ColumnLayout {
                    id: header
                    x: 18
                    y: 14
                    width: parent.width - 36
                    spacing: 10

                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        TolmButton {
                            objectName: "openInMail"
                            text: qsTr("Open in Mail")
                            symbol: "arrow.up.forward.app"
                            onClicked: preview.openInMail()
                            PlainToolTip { text: qsTr("Ctrl+Shift+O") }
                        }
                        TolmButton {
                            objectName: "exportEml"
                            text: qsTr("Export .eml\u2026")
                            symbol: "square.and.arrow.down"
                            onClicked: preview.askExport()
                            PlainToolTip { text: qsTr("Ctrl+Shift+E") }
                        }
                        TolmButton {
                            objectName: "plainText"
                            visible: previewModel.canTogglePlain
                            checkable: true
                            checked: previewModel.showPlain
                            text: qsTr("Plain Text")
                            onToggled: previewModel.showPlain = checked
                        }
                        DeletedBadge {
                            visible: preview.hasHit && preview.hit.deleted === true
                            y: 6
                        }
                    }

                    // A subject longer than five lines scrolls on its own,
                    // so the rows under it stay in sight.
                    ScrollView {
                        id: subjectScroll
                        objectName: "subjectScroll"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(subject.implicitHeight, subject.font.pixelSize * 1.4 * 5)
                        contentWidth: availableWidth
                        clip: true
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        ScrollBar.vertical.policy: subject.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        TextEdit {
                            id: subject
                            objectName: "previewSubject"
                            width: subjectScroll.availableWidth
                            readOnly: true
                            selectByMouse: true
                            readonly property string shown: previewModel.subject !== undefined ? previewModel.subject
                                  : (preview.hasHit && preview.hit.subject ? BidiText.isolated(preview.hit.subject)
                                                                           : qsTr("(No subject)"))
                            text: BidiText.paragraph(shown)
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: Theme.title2Size
                            font.weight: Font.DemiBold
                            color: Theme.text
                            Accessible.role: Accessible.Heading
                            Accessible.name: BidiText.spoken(shown)
                        }
                    }

                    GridLayout {
                        columns: 2
                        columnSpacing: 14
                        rowSpacing: 4
                        Layout.fillWidth: true
                        Repeater {
                            model: [
                                { name: "from", label: qsTr("From"), value: previewModel.from },
                                { name: "to", label: qsTr("To"), value: previewModel.to },
                                { name: "cc", label: qsTr("Cc"), value: previewModel.cc },
                                { name: "date", label: qsTr("Date"), value: SearchTexts.longDate(previewModel.date, preview.hasHit ? preview.hit.internalDate : "") },
                                { name: "account", label: qsTr("Account"), value: preview.placeText() }
                            ].filter(row => row.value.length > 0)
                            delegate: Item {
                                required property var modelData
                                Layout.columnSpan: 2
                                Layout.fillWidth: true
                                implicitHeight: Math.max(rowLabel.implicitHeight, rowValue.implicitHeight)
                                Text {
                                    id: rowLabel
                                    textFormat: Text.PlainText
                                    width: labelColumn.width
                                    text: parent.modelData.label
                                    color: Theme.secondaryText
                                    horizontalAlignment: Text.AlignRight
                                    Accessible.ignored: true
                                }
                                TextEdit {
                                    id: rowValue
                                    objectName: parent.modelData.name + "Row"
                                    x: labelColumn.width + 14
                                    width: parent.width - x
                                    readOnly: true
                                    selectByMouse: true
                                    text: BidiText.paragraph(parent.modelData.value)
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    color: Theme.text
                                    Accessible.name: parent.modelData.label + " " + BidiText.spoken(parent.modelData.value)
                                }
                            }
                        }
                    }

                    // Built lazily: only the chips in sight exist. Beyond three rows
                    // the grid scrolls within the header.
                    GridView {
                        id: attachmentGrid
                        objectName: "attachments"
                        readonly property int columns: Math.max(1, Math.floor(width / 228))
                        readonly property int rows: Math.ceil(count / columns)
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(rows, 3.5) * cellHeight
                        visible: count > 0
                        clip: true
                        cellWidth: width / columns
                        cellHeight: chipProbe.implicitHeight + 8
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: contentHeight > height
                        model: previewModel.attachments
                        Accessible.role: Accessible.List
                        Accessible.name: qsTr("Attachments")
                        ScrollBar.vertical: ScrollBar {
                            policy: attachmentGrid.contentHeight > attachmentGrid.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        }
                        delegate: AttachmentChip {
                            required property var modelData
                            required property int index
                            objectName: "attachmentChip" + index
                            width: attachmentGrid.cellWidth - 8
                            name: modelData.name
                            sizeText: modelData.sizeText
                            symbol: modelData.symbol
                            pdf: modelData.pdf
                            onSave: {
                                attachmentDialog.attachmentIndex = modelData.index
                                attachmentDialog.openFor(modelData.fileName)
                            }
                        }
                    }

                    RowLayout {
                        objectName: "blockedNote"
                        Layout.fillWidth: true
                        visible: previewModel.htmlShown
                        spacing: 6
                        SymbolIcon { symbol: "checkmark.shield"; size: Theme.calloutSize; color: Theme.green }
                        Text {
                            objectName: "blockedNoteText"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: qsTr("Remote content and scripts are blocked. Nothing loads from the internet.")
                            font.pixelSize: Theme.calloutSize
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Text {
                        objectName: "imageLeftOutNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: previewModel.htmlShown && previewModel.imageLeftOut
                        text: qsTr("An image is too large to show here. It is among the attachments.")
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "refusedNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: previewModel.htmlRefused
                        text: qsTr("The formatted version of this message can\u2019t be shown safely, so its text is shown.")
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "largeAsTextNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: previewModel.largeShownAsText
                        text: qsTr("This message is large, so it is shown as text while a screen reader is on. Turn off Plain Text to show it formatted.")
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "truncatedNote"
                        Layout.fillWidth: true
                        visible: previewModel.truncated
                        text: qsTr("Shortened in the preview; the .eml has it all.")
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            implicitHeight: Theme.hairline
            color: Theme.separator
        }

        Loader {
            id: bodyLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: previewModel.htmlShown ? htmlBody : textBody
        }
    }

    Text { textFormat: Text.PlainText; id: labelColumn; visible: false; text: qsTr("Account") }
    // Measures one chip, for the attachment grid's row height.
    AttachmentChip { id: chipProbe; visible: false; name: "x"; sizeText: "1 KB"; Accessible.ignored: true }

    function placeText() {
        if (!hasHit)
            return ""
        return SearchTexts.whereText(hit.accountLabel || "", hit.folder || "", hit.folderSpecialUse || "")
    }

    Component {
        id: htmlBody
        Item {
            SafeHTMLView {
                objectName: "safeHtml"
                anchors.fill: parent
                anchors.margins: 14
                preview: previewModel
                layer.enabled: false
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 14
                color: "transparent"
                radius: 10
                border.width: 0.5
                border.color: Theme.separator
            }
        }
    }

    Component {
        id: textBody
        ScrollView {
            objectName: "plainBody"
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            TextArea {
                objectName: "plainBodyText"
                Accessible.name: qsTr("Message text")
                readOnly: true
                selectByMouse: true
                padding: 18
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: Theme.text
                background: null
                text: previewModel.plainText !== undefined ? previewModel.plainText : qsTr("This message has no text.")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+Shift+O"
        enabled: message.visible
        onActivated: preview.openInMail()
    }
    Shortcut {
        sequence: "Ctrl+Shift+E"
        enabled: message.visible
        onActivated: preview.askExport()
    }

    SaveFileDialog {
        id: exportDialog
        objectName: "exportDialog"
        nameFilters: [qsTr("E-mail messages (*.eml)")]
        onAccepted: preview.exportTo(preview.localPath(selectedFile))
    }
    SaveFileDialog {
        id: attachmentDialog
        objectName: "attachmentDialog"
        property int attachmentIndex: 0
        onAccepted: preview.saveAttachmentTo(attachmentIndex, preview.localPath(selectedFile))
    }

    Dialog {
        id: linkQuestion
        objectName: "linkQuestion"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Open this link in your browser?")
        palette: Theme.palette
        // A width of its own, so that none of the title, the wrapped address
        // and the buttons takes its width from the others.
        implicitWidth: Math.min(preview.width - 40, 460)
        readonly property var recipients: previewModel.linkRecipients(preview.pendingLink)
        onClosed: preview.pendingLink = ""
        // The host first and in bold, the whole address under it; both
        // written so that they cannot pass for another address.
        contentItem: ColumnLayout {
            spacing: 6
            Text {
                objectName: "linkHost"
                Layout.fillWidth: true
                visible: text.length > 0
                text: previewModel.linkHost(preview.pendingLink)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.title3Size
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // Of a mailto link, everyone it writes to, before its address:
            // a long body cannot push a recipient out of sight.
            RecipientLine {
                objectName: "linkRecipients_to"
                label: qsTr("To")
                addresses: linkQuestion.recipients.to
            }
            RecipientLine {
                objectName: "linkRecipients_cc"
                label: qsTr("Cc")
                addresses: linkQuestion.recipients.cc
            }
            RecipientLine {
                objectName: "linkRecipients_bcc"
                label: qsTr("Bcc")
                addresses: linkQuestion.recipients.bcc
            }
            Text {
                objectName: "linkAddress"
                Layout.fillWidth: true
                text: previewModel.linkAddress(preview.pendingLink)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                // A link of thousands of characters keeps the buttons in
                // sight; the accessible name holds all of it.
                maximumLineCount: 8
                elide: Text.ElideRight
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        footer: DialogButtonBox {
            TolmButton {
                objectName: "cancelLink"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            TolmButton {
                objectName: "openLink"
                text: qsTr("Open Link")
                prominent: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: previewModel.openLink(preview.pendingLink)
    }
}
