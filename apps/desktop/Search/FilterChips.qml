// The bar above the results: five filter chips (account, folder, date,
// attachments, people) and the result status (the count, "Show new
// messages" and the notices about the query). It takes the first of eight
// arrangements that fits its width (SearchTexts.chipArrangement).
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: bar

    property SearchModel model
    readonly property int arrangement: SearchTexts.chipArrangement(width - 24,
        [accountChip.implicitWidth, folderChip.implicitWidth, dateChip.implicitWidth,
         attachmentChip.implicitWidth, peopleChip.implicitWidth],
        statusWidth, countLine.implicitWidth, widestNotice)
    readonly property real statusWidth: {
        let total = countLine.implicitWidth
        for (let i = 0; i < notices.count; ++i)
            total += 6 + (notices.itemAt(i) ? notices.itemAt(i).implicitWidth : 0)
        return total
    }
    readonly property real widestNotice: {
        let widest = 0
        for (let i = 0; i < notices.count; ++i)
            widest = Math.max(widest, notices.itemAt(i) ? notices.itemAt(i).implicitWidth : 0)
        return widest
    }

    implicitHeight: content.height + 16
    // Placed again when a chip's or the status's text changes its width (a
    // custom range's dates are longer than "Any time"), not only the bar's.
    readonly property var placedWidths: [accountChip.implicitWidth, folderChip.implicitWidth, dateChip.implicitWidth,
        attachmentChip.implicitWidth, peopleChip.implicitWidth, statusWidth]
    onWidthChanged: Qt.callLater(place)
    onArrangementChanged: Qt.callLater(place)
    onPlacedWidthsChanged: Qt.callLater(place)
    Component.onCompleted: place()

    // The label key's text around its value: [before, after].
    function around(key) {
        const at = key.indexOf("%1")
        return at < 0 ? [key, ""] : [key.slice(0, at), key.slice(at + 2)]
    }

    // Puts the chips, the count line and the notices where the arrangement
    // wants them.
    function place() {
        const chips = [accountChip, folderChip, dateChip, attachmentChip, peopleChip]
        const chipHeight = accountChip.implicitHeight
        const left = 12
        const right = bar.width - 12
        let y = 0
        let rows = []
        // A row of items from `x`, centred on the row's height.
        function rowOf(items, x) {
            const height = Math.max(...items.map(item => item.implicitHeight))
            for (const item of items) {
                item.x = x
                item.y = y + (height - item.implicitHeight) / 2
                x += item.implicitWidth + 8
            }
            y += height + 6
        }
        const noticeItems = []
        for (let i = 0; i < notices.count; ++i)
            if (notices.itemAt(i))
                noticeItems.push(notices.itemAt(i))
        function trailing(items, rowItems) {
            // Items placed at the end of a row that holds rowItems.
            const height = Math.max(...rowItems.concat(items).map(item => item.implicitHeight))
            let x = right - items.reduce((sum, item) => sum + item.implicitWidth, 0) - 6 * (items.length - 1)
            const minimum = rowItems.length ? rowItems[rowItems.length - 1].x + rowItems[rowItems.length - 1].implicitWidth + 8 : left
            x = Math.max(x, minimum)
            for (const item of items) {
                item.x = x
                item.y = y - height - 6 + (height - item.implicitHeight) / 2
                x += item.implicitWidth + 6
            }
        }
        function stackNotices() {
            for (const item of noticeItems) {
                item.x = left
                item.y = y
                y += item.implicitHeight + 4
            }
        }
        function statusRow() {
            let x = left
            const items = [countLine].concat(noticeItems)
            const height = Math.max(...items.map(item => item.implicitHeight))
            for (const item of items) {
                item.x = x
                item.y = y + (height - item.implicitHeight) / 2
                x += item.implicitWidth + 6
            }
            y += height + 6
        }
        switch (bar.arrangement) {
        case 1:
            rowOf(chips, left)
            trailing([countLine].concat(noticeItems), chips)
            break
        case 2:
            rowOf(chips, left)
            statusRow()
            break
        case 3:
            rowOf(chips.slice(0, 3), left)
            rowOf(chips.slice(3), left)
            trailing([countLine].concat(noticeItems), chips.slice(3))
            break
        case 4:
            rowOf(chips.slice(0, 3), left)
            rowOf(chips.slice(3), left)
            statusRow()
            break
        case 5:
            rowOf(chips, left)
            rowOf([countLine], left)
            stackNotices()
            break
        case 6:
            rowOf(chips.slice(0, 3), left)
            rowOf(chips.slice(3), left)
            trailing([countLine], chips.slice(3))
            stackNotices()
            break
        case 7:
            rowOf(chips.slice(0, 3), left)
            rowOf(chips.slice(3), left)
            rowOf([countLine], left)
            stackNotices()
            break
        default:
            for (const chip of chips)
                rowOf([chip], left)
            rowOf([countLine], left)
            stackNotices()
        }
        content.height = Math.max(0, y - 6)
    }

    component Chip: AbstractButton {
        id: chip
        property string key: ""
        property string value: ""
        property bool menuIndicator: true
        readonly property var parts: bar.around(key)

        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 8
        Accessible.role: menuIndicator ? Accessible.ButtonMenu : Accessible.Button
        Accessible.name: parts[0] + value + parts[1]
        Accessible.onPressAction: clicked()
        background: Rectangle {
            radius: height / 2
            color: chip.down ? Theme.flatPressed : Theme.tint(Theme.text, chip.hovered ? 0.09 : 0.06)
        }
        contentItem: Item {}
        Row {
            id: chipRow
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Text { text: chip.parts[0]; textFormat: Text.PlainText; color: Theme.secondaryText }
            Text { text: chip.value; textFormat: Text.PlainText; color: Theme.text; font.weight: Font.DemiBold }
            Text { text: chip.parts[1]; textFormat: Text.PlainText; color: Theme.secondaryText }
            Item { width: chip.menuIndicator ? 6 : 0; height: 1 }
            SymbolIcon {
                visible: chip.menuIndicator
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.down"
                size: Theme.captionSize
            }
        }
    }

    Item {
        id: content
        x: 0
        y: 8
        width: bar.width

        Chip {
            id: accountChip
            objectName: "accountChip"
            key: qsTr("Account: %1")
            value: bar.model ? bar.model.accountValue : ""
            onClicked: accountMenu.popup(accountChip, 0, accountChip.height)
            Menu {
                id: accountMenu
                objectName: "accountMenu"
                ActionGroup { id: accountGroup }
                MenuItem {
                    objectName: "allAccountsItem"
                    text: qsTr("All accounts")
                    checkable: true
                    checked: bar.model && bar.model.accountId < 0
                    ActionGroup.group: accountGroup
                    onTriggered: bar.model.accountId = -1
                }
                Instantiator {
                    model: bar.model ? bar.model.accountLabels : []
                    delegate: PlainMenuItem {
                        required property var modelData
                        required property int index
                        objectName: "accountItem" + index
                        text: modelData.label
                        checkable: true
                        checked: bar.model.accountId === modelData.id
                        onTriggered: bar.model.accountId = modelData.id
                    }
                    onObjectAdded: (index, object) => accountMenu.insertItem(index + 1, object)
                    onObjectRemoved: (index, object) => accountMenu.removeItem(object)
                }
            }
        }

        Chip {
            id: folderChip
            objectName: "folderChip"
            key: qsTr("Folder: %1")
            value: bar.model ? bar.model.folderValue : ""
            onClicked: folderMenu.popup(folderChip, 0, folderChip.height)
            Menu {
                id: folderMenu
                objectName: "folderMenu"
                MenuItem {
                    objectName: "allFoldersItem"
                    text: qsTr("All folders")
                    checkable: true
                    checked: bar.model && bar.model.folderId < 0
                    onTriggered: bar.model.folderId = -1
                }
                Instantiator {
                    model: bar.model ? bar.model.folderChoices : []
                    delegate: PlainMenuItem {
                        required property var modelData
                        required property int index
                        objectName: "folderItem" + index
                        text: bar.model.folderEntryTitle(index)
                        checkable: true
                        checked: bar.model.folderId === modelData.id
                        onTriggered: bar.model.folderId = modelData.id
                    }
                    onObjectAdded: (index, object) => folderMenu.insertItem(index + 1, object)
                    onObjectRemoved: (index, object) => folderMenu.removeItem(object)
                }
            }
        }

        Chip {
            id: dateChip
            objectName: "dateChip"
            key: qsTr("Date: %1")
            value: bar.model ? bar.model.dateValue : ""
            onClicked: dateMenu.popup(dateChip, 0, dateChip.height)
            Menu {
                id: dateMenu
                objectName: "dateMenu"
                Repeater {
                    model: [qsTr("Any time"), qsTr("Last 7 days"), qsTr("Last 30 days"), qsTr("Last 12 months")]
                    delegate: PlainMenuItem {
                        required property string modelData
                        required property int index
                        objectName: "dateItem" + index
                        text: modelData
                        checkable: true
                        checked: bar.model && bar.model.dateRange === index
                        onTriggered: bar.model.dateRange = index
                    }
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "customRangeItem"
                    text: qsTr("Custom Range\u2026")
                    onTriggered: {
                        bar.model.dateRange = 4
                        customDates.open()
                    }
                }
            }
            Popup {
                id: customDates
                objectName: "customDates"
                y: dateChip.height + 4
                padding: 16
                width: 260
                palette: Theme.palette
                background: Rectangle { color: Theme.base; border.color: Theme.separator; radius: Theme.calloutRadius }
                contentItem: GridLayout {
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 8
                    // The range's ends, not a message's sender and recipient.
                    Label { objectName: "fromDateLabel"; textFormat: Text.PlainText; text: qsTr("From", "start of a date range"); color: Theme.text }
                    DatePicker {
                        objectName: "fromDate"
                        Layout.fillWidth: true
                        date: bar.model ? bar.model.from : new Date()
                        onPicked: day => bar.model.from = day
                        Accessible.name: qsTr("From", "start of a date range")
                    }
                    Label { objectName: "untilDateLabel"; textFormat: Text.PlainText; text: qsTr("To", "end of a date range"); color: Theme.text }
                    DatePicker {
                        objectName: "untilDate"
                        Layout.fillWidth: true
                        date: bar.model ? bar.model.until : new Date()
                        earliest: bar.model ? bar.model.from : undefined
                        onPicked: day => bar.model.until = day
                        Accessible.name: qsTr("To", "end of a date range")
                    }
                }
            }
        }

        Chip {
            id: attachmentChip
            objectName: "attachmentChip"
            key: qsTr("Attachments: %1")
            value: bar.model ? bar.model.attachmentValue : ""
            onClicked: attachmentMenu.popup(attachmentChip, 0, attachmentChip.height)
            Menu {
                id: attachmentMenu
                objectName: "attachmentMenu"
                onAboutToShow: bar.model.refreshAttachmentKindsPending()
                Repeater {
                    model: [
                        { word: "", title: qsTr("Any") },
                        { word: "attachment", title: qsTr("With attachments") },
                        { word: "pdf", title: qsTr("PDF") },
                        { word: "image", title: qsTr("Images") },
                        { word: "document", title: qsTr("Documents") },
                        { word: "spreadsheet", title: qsTr("Spreadsheets") },
                        { word: "presentation", title: qsTr("Presentations") },
                        { word: "archive", title: qsTr("Archives") }
                    ]
                    delegate: PlainMenuItem {
                        required property var modelData
                        objectName: "attachmentItem_" + (modelData.word || "any")
                        text: modelData.title
                        checkable: true
                        checked: bar.model && bar.model.attachment === modelData.word
                        onTriggered: bar.model.attachment = modelData.word
                    }
                }
                MenuSeparator {
                    visible: bar.model && bar.model.attachmentKindsPending >= 1
                    height: visible ? implicitHeight : 0
                }
                PlainMenuItem {
                    objectName: "kindsPending"
                    enabled: false
                    visible: bar.model && bar.model.attachmentKindsPending >= 1
                    height: visible ? implicitHeight : 0
                    text: bar.model ? (SearchTexts.revision >= 0 ? SearchTexts.pendingKindsText(bar.model.attachmentKindsPending) : "") : ""
                }
            }
        }

        Chip {
            id: peopleChip
            objectName: "peopleChip"
            key: qsTr("People: %1")
            value: bar.model ? bar.model.peopleValue : ""
            menuIndicator: false
            onClicked: people.visible ? people.close() : people.open()
            Popup {
                id: people
                objectName: "peoplePopup"
                // Takes the keys while open, so that Escape closes it.
                focus: true
                y: peopleChip.height + 4
                padding: 16
                width: 300
                palette: Theme.palette
                background: Rectangle { color: Theme.base; border.color: Theme.separator; radius: Theme.calloutRadius }
                contentItem: GridLayout {
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 8
                    Label { objectName: "fromPersonLabel"; textFormat: Text.PlainText; text: qsTr("From"); color: Theme.text }
                    TextField {
                        objectName: "fromPersonField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Name or address")
                        text: bar.model ? bar.model.fromPerson : ""
                        onTextEdited: bar.model.fromPerson = text
                        Accessible.name: qsTr("From")
                    }
                    Label { textFormat: Text.PlainText; text: qsTr("To"); color: Theme.text }
                    TextField {
                        objectName: "toPersonField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Name or address, To or Cc")
                        text: bar.model ? bar.model.toPerson : ""
                        onTextEdited: bar.model.toPerson = text
                        Accessible.name: qsTr("To")
                    }
                    TolmButton {
                        objectName: "clearPeople"
                        Layout.row: 2
                        Layout.column: 1
                        visible: bar.model && bar.model.hasPeople
                        text: qsTr("Clear")
                        onClicked: bar.model.clearPeople()
                    }
                }
            }
        }

        Row {
            id: countLine
            spacing: 6
            onImplicitWidthChanged: Qt.callLater(bar.place)
            Text {
                objectName: "searchCount"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.model && !bar.model.failed ? bar.model.countText : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: showNew
                textFormat: Text.PlainText
                objectName: "searchShowNewMail"
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.model && bar.model.newMail
                text: qsTr("Show new messages")
                font.pixelSize: Theme.calloutSize
                color: Theme.accent
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: bar.model.showNewMail()
                TapHandler { onTapped: bar.model.showNewMail() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                PlainToolTip { text: qsTr("New messages were saved after these results were loaded. Searches again from the top.") }
            }
        }

        Repeater {
            id: notices
            model: bar.model ? bar.model.noticeTexts : []
            onCountChanged: Qt.callLater(bar.place)
            delegate: Row {
                required property string modelData
                objectName: "searchNotice"
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "exclamationmark.circle"
                    size: Theme.calloutSize
                    color: Theme.orange
                }
                Text {
                    text: parent.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.calloutSize
                    color: Theme.orange
                }
            }
        }
    }
}
