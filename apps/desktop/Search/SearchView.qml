// The search page: the search field with its tips and order, the filter
// chips and result status, and a resizable split of the result list (with
// the selection bar) and the message preview. The page owns the window's
// one SearchModel; the main window keeps the page loaded for the whole
// run, so the query, filters, hits and selection survive page switches.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

Item {
    id: page

    property AppModel appModel
    property var navigation
    property var sheets
    readonly property alias model: searchModel
    readonly property alias searchField: searchField
    readonly property alias resultList: resultList
    readonly property alias preview: preview
    readonly property alias problemAlert: problemAlert
    readonly property alias tipsPopup: tipsPopup
    readonly property real listColumnWidth: searchModel.clampListWidth(searchModel.listWidth, split.width)
    // Whether the result list is at its top; undefined while no list shows.
    readonly property var listAtTop: resultList.visible ? resultList.atYBeginning : undefined

    palette: Theme.palette
    implicitWidth: 1100
    implicitHeight: 720
    Accessible.name: qsTr("Search")

    SearchModel {
        id: searchModel
        appModel: page.appModel
        onScrollToTopRequestsChanged: if (resultList.count > 0) resultList.positionViewAtBeginning()
        onSavedCountsChanged: Qt.callLater(() => searchModel.newMailIndexed(page.listAtTop))
    }

    function focusFieldIfAsked() {
        if (!navigation || !navigation.focusSearchField)
            return
        navigation.focusSearchField = false
        Qt.callLater(focusField)
    }
    function focusField() {
        searchField.forceActiveFocus()
        searchField.cursorPosition = searchField.length
    }
    function insertTip(operatorText) {
        tipsPopup.close()
        searchModel.insertOperator(operatorText)
        Qt.callLater(() => {
            searchField.forceActiveFocus()
            searchField.deselect()
            searchField.cursorPosition = searchField.length
        })
    }
    // A restore of the selected messages, or of the clicked one when it is
    // not selected (-1: none).
    function restoreSelection(clickedId) {
        const answer = searchModel.restorePlan(clickedId)
        if (answer.problem !== undefined) {
            problemAlert.message = answer.message
            problemAlert.open()
            return
        }
        if (sheets)
            sheets.openRestorePlan(answer.plan)
    }

    Component.onCompleted: {
        if (visible)
            searchModel.appear()
        focusFieldIfAsked()
    }
    onVisibleChanged: if (visible) {
        searchModel.appear()
        focusFieldIfAsked()
    }
    Connections {
        target: page.navigation
        ignoreUnknownSignals: true
        function onFocusSearchFieldChanged() { if (page.visible) page.focusFieldIfAsked() }
    }

    Rectangle { anchors.fill: parent; color: Theme.window }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The page's toolbar: the search field, the tips and the order.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 8
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: qsTr("Subject, sender, text\u2026 or from:, has:attachment")
                text: searchModel.text
                onTextEdited: searchModel.text = text
                Accessible.name: qsTr("Search")
                Keys.onDownPressed: resultList.forceActiveFocus()
            }
            TolmButton {
                id: tipsButton
                objectName: "searchTipsButton"
                implicitWidth: implicitHeight
                symbol: "questionmark.circle"
                display: AbstractButton.IconOnly
                text: qsTr("Search Tips")
                onClicked: tipsPopup.visible ? tipsPopup.close() : tipsPopup.open()
                PlainToolTip { text: qsTr("Search Tips") }
                Popup {
                    id: tipsPopup
                    objectName: "searchTips"
                    // Takes the keys while open, so that Escape closes it.
                    focus: true
                    y: tipsButton.height + 4
                    x: tipsButton.width - width
                    padding: 16
                    width: 440 + 32
                    palette: Theme.palette
                    background: Rectangle { color: Theme.base; border.color: Theme.separator; radius: Theme.calloutRadius }
                    contentItem: SearchTips { onInserted: operatorText => page.insertTip(operatorText) }
                }
            }
            Label {
                textFormat: Text.PlainText
                text: qsTr("Order")
                color: Theme.secondaryText
            }
            ComboBox {
                objectName: "orderPicker"
                model: [qsTr("Newest First"), qsTr("Best Match")]
                currentIndex: searchModel.order
                onActivated: index => searchModel.order = index
                Accessible.name: qsTr("Order")
                implicitContentWidthPolicy: ComboBox.WidestText
                PlainToolTip { text: qsTr("Order of the results") }
            }
        }

        FilterChips {
            objectName: "filterChips"
            Layout.fillWidth: true
            model: searchModel
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: Theme.hairline; color: Theme.separator }

        Item {
            id: split
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                id: listColumn
                width: page.listColumnWidth
                height: split.height
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ListView {
                        id: resultList
                        objectName: "resultList"
                        anchors.fill: parent
                        visible: searchModel.results.count > 0 || (searchModel.searching && !searchModel.failed)
                        clip: true
                        model: searchModel.results
                        boundsBehavior: Flickable.StopAtBounds
                        keyNavigationEnabled: false
                        activeFocusOnTab: true
                        reuseItems: true
                        ScrollBar.vertical: ScrollBar {}
                        Accessible.role: Accessible.List
                        Accessible.name: qsTr("Results")
                        // The last row is on screen: the next page, if any.
                        onAtYEndChanged: if (atYEnd && count > 0 && contentHeight > height) searchModel.loadMore()

                        function step(delta, modifiers) {
                            const row = searchModel.stepSelection(delta, (modifiers & Qt.ShiftModifier) !== 0)
                            if (row >= 0)
                                positionViewAtIndex(row, ListView.Contain)
                        }
                        Keys.onUpPressed: event => step(-1, event.modifiers)
                        Keys.onDownPressed: event => step(1, event.modifiers)
                        Keys.onPressed: event => {
                            if (event.matches(StandardKey.SelectAll)) {
                                searchModel.selectAll()
                                event.accepted = true
                            }
                        }

                        delegate: Rectangle {
                            id: rowItem
                            required property int index
                            required property var hitId
                            required property string sender
                            required property string subject
                            required property string dateText
                            required property string whereText
                            required property bool hasAttachments
                            required property bool deleted
                            required property bool selected
                            required property bool hasSenderAddress

                            objectName: "resultRow" + index
                            Accessible.role: Accessible.ListItem
                            Accessible.name: resultRow.accessibleName
                            Accessible.selected: selected
                            Accessible.onPressAction: searchModel.clickRow(hitId, Qt.NoModifier)
                            width: ListView.view.width
                            implicitHeight: resultRow.implicitHeight
                            color: selected ? Theme.accent : "transparent"
                            radius: 6
                            Component.onCompleted: if (index === ListView.view.count - 1) searchModel.loadMore()
                            ListView.onReused: if (index === ListView.view.count - 1) searchModel.loadMore()

                            ResultRow {
                                id: resultRow
                                anchors.fill: parent
                                anchors.leftMargin: 6
                                anchors.rightMargin: 6
                                sender: rowItem.sender
                                subject: rowItem.subject
                                dateText: rowItem.dateText
                                whereText: rowItem.whereText
                                hasAttachments: rowItem.hasAttachments
                                deleted: rowItem.deleted
                                selected: rowItem.selected
                            }
                            Rectangle {
                                visible: !rowItem.selected
                                anchors.bottom: parent.bottom
                                x: 10
                                width: parent.width - 20
                                height: Theme.hairline
                                color: Theme.separator
                            }
                            TapHandler {
                                acceptedButtons: Qt.LeftButton
                                onTapped: {
                                    resultList.forceActiveFocus()
                                    searchModel.clickRow(rowItem.hitId, point.modifiers)
                                }
                            }
                            TapHandler {
                                acceptedButtons: Qt.RightButton
                                onTapped: rowMenu.openFor(rowItem.hitId, rowItem.hasSenderAddress)
                            }
                        }
                    }

                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        width: 28
                        height: 28
                        visible: searchModel.searching
                        running: visible
                    }

                    // The result area when there is no list to show.
                    ColumnLayout {
                        objectName: "resultsPlaceholder"
                        visible: !resultList.visible
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 40, 320)
                        spacing: 8
                        // Read again in each new language.
                        readonly property var shown: SearchTexts.revision >= 0
                            ? SearchTexts.placeholder(searchModel.failed, searchModel.failureReason,
                                                      searchModel.text, searchModel.hasFilters)
                            : ({})
                        readonly property string kind: shown.kind
                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            size: 40
                            symbol: parent.kind === "failed" ? "exclamationmark.triangle"
                                    : parent.kind === "none" ? "tray" : "magnifyingglass"
                            color: parent.kind === "failed" ? Theme.orange : Theme.secondaryText
                        }
                        Text {
                            objectName: "placeholderTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.title3Size
                            font.weight: Font.DemiBold
                            color: Theme.text
                            text: parent.shown.title
                        }
                        Text {
                            objectName: "placeholderDetail"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                            text: parent.shown.detail
                        }
                        TolmButton {
                            objectName: "searchAgain"
                            Layout.alignment: Qt.AlignHCenter
                            visible: parent.kind === "failed"
                            text: qsTr("Try Again")
                            onClicked: searchModel.run()
                        }
                    }
                }

                // The selection bar.
                Rectangle {
                    objectName: "selectionBar"
                    Layout.fillWidth: true
                    visible: searchModel.selectionCount > 0
                    implicitHeight: barRow.implicitHeight + 18
                    color: Theme.sidebar
                    Rectangle { width: parent.width; height: Theme.hairline; color: Theme.separator }
                    RowLayout {
                        id: barRow
                        x: 14
                        width: parent.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            textFormat: Text.PlainText
                            objectName: "selectionCount"
                            text: SearchTexts.selectedText(searchModel.selectionCount)
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "restoreSelected"
                            text: qsTr("Restore Selected\u2026")
                            font.weight: Font.DemiBold
                            color: Theme.accent
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            Accessible.onPressAction: page.restoreSelection(-1)
                            TapHandler { onTapped: page.restoreSelection(-1) }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            PlainToolTip { text: qsTr("Put the selected messages back in a new folder of their account") }
                        }
                    }
                }
            }

            // The divider between list and preview, and its drag strip.
            Rectangle {
                x: listColumn.width
                width: Theme.hairline
                height: split.height
                color: Theme.separator
            }
            Item {
                id: handle
                objectName: "splitHandle"
                x: listColumn.width - 4
                width: 9
                height: split.height
                z: 2
                Accessible.ignored: true
                property real start: -1
                HoverHandler { cursorShape: Qt.SplitHCursor }
                DragHandler {
                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    dragThreshold: 1
                    onActiveChanged: handle.start = active ? page.listColumnWidth : -1
                    onTranslationChanged: if (active)
                        searchModel.listWidth = searchModel.clampListWidth(handle.start + translation.x, split.width)
                }
            }

            MessagePreview {
                id: preview
                objectName: "messagePreview"
                x: listColumn.width + Theme.hairline
                width: Math.max(0, split.width - x)
                height: split.height
                appModel: page.appModel
                hit: searchModel.selectedHit
                selected: searchModel.selectionCount
            }
        }
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property var hitId: -1
        property bool hasSender: false
        function openFor(id, hasSender) {
            hitId = id
            rowMenu.hasSender = hasSender
            popup()
        }
        MenuItem {
            objectName: "menuOpenInMail"
            text: qsTr("Open in Mail")
            onTriggered: {
                const hit = searchModel.hit(rowMenu.hitId)
                page.appModel.openInMail(rowMenu.hitId, hit.subject || "")
            }
        }
        MenuItem {
            objectName: "menuExport"
            text: qsTr("Export .eml\u2026")
            onTriggered: {
                const hit = searchModel.hit(rowMenu.hitId)
                exportDialog.hitId = rowMenu.hitId
                exportDialog.openFor(page.appModel.suggestedMessageName(hit.subject || "", rowMenu.hitId))
            }
        }
        MenuItem {
            objectName: "menuSearchSender"
            text: qsTr("Search Messages from This Sender")
            enabled: rowMenu.hasSender
            onTriggered: searchModel.searchSender(rowMenu.hitId)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "menuRestore"
            text: searchModel.restoresSelection(rowMenu.hitId) ? qsTr("Restore Selected\u2026") : qsTr("Restore\u2026")
            onTriggered: page.restoreSelection(rowMenu.hitId)
        }
    }

    SaveFileDialog {
        id: exportDialog
        objectName: "exportDialog"
        property var hitId: -1
        nameFilters: [qsTr("E-mail messages (*.eml)")]
        onAccepted: page.appModel.exportEML(hitId, decodeURIComponent(selectedFile.toString().replace(/^file:\/\//, "")))
    }

    Dialog {
        id: problemAlert
        objectName: "problemAlert"
        property string message: ""
        anchors.centerIn: parent
        modal: true
        title: qsTr("Choose messages of one account")
        palette: Theme.palette
        standardButtons: Dialog.Ok
        contentItem: Text {
            objectName: "problemMessage"
            text: problemAlert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            width: 380
        }
    }
}
