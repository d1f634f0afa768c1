// Why messages of a restore did not arrive: one entry per reason and server
// answer, with advice and the first few of the messages (date and subject)
// from the archive, then a note about the logs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: list

    // Each {key, title, advice, symbol, answer, lines: [{id, date, subject}],
    // more} (RestoreSheetModel.failureGroups).
    property var groups: []
    // Why the messages could not be looked up, or "".
    property string problem: ""

    Layout.fillWidth: true
    spacing: 6

    GroupTitle { text: qsTr("What went wrong") }
    ScrollView {
        id: scroller
        objectName: "failuresScroll"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(340, card.implicitHeight)
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: card.implicitHeight > 340 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        Flickable {
            boundsBehavior: card.implicitHeight > 340 ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            contentHeight: card.implicitHeight
            InsetCard {
                id: card
                width: scroller.availableWidth
                Repeater {
                    model: list.groups
                    delegate: ColumnLayout {
                        id: entry
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        RowDivider { visible: entry.index > 0 }
                        RowLayout {
                            objectName: "failureGroup"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                            spacing: 12
                            Accessible.role: Accessible.StaticText
                            Accessible.name: [entry.modelData.title, entry.modelData.answer, entry.modelData.advice]
                                .filter(t => t.length > 0).join("\n")
                            SymbolIcon {
                                Layout.preferredWidth: 24
                                Layout.alignment: Qt.AlignTop
                                symbol: entry.modelData.symbol
                                size: Theme.title3Size
                                color: Theme.orange
                                Accessible.ignored: true
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Label {
                                        objectName: "failureTitle"
                                        Layout.fillWidth: true
                                        text: entry.modelData.title
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                        Accessible.ignored: true
                                    }
                                    TextEdit {
                                        objectName: "failureAnswer"
                                        visible: entry.modelData.answer.length > 0
                                        Layout.maximumWidth: 220
                                        text: entry.modelData.answer
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.Wrap
                                        font.family: "monospace"
                                        font.pixelSize: Theme.captionSize
                                        color: Theme.secondaryText
                                        Accessible.ignored: true
                                        PlainToolTip { text: qsTr("What the server answered") }
                                    }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: entry.modelData.advice
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                                GridLayout {
                                    objectName: "failureLines"
                                    visible: entry.modelData.lines.length > 0
                                    Layout.topMargin: 4
                                    columns: 2
                                    columnSpacing: 14
                                    rowSpacing: 3
                                    Repeater {
                                        model: entry.modelData.lines
                                        delegate: Label {
                                            required property var modelData
                                            required property int index
                                            Layout.row: index
                                            Layout.column: 0
                                            Layout.alignment: Qt.AlignTop
                                            text: modelData.date
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.calloutSize
                                            color: Theme.secondaryText
                                            opacity: 0.8
                                            Accessible.ignored: true
                                        }
                                    }
                                    Repeater {
                                        model: entry.modelData.lines
                                        delegate: Label {
                                            objectName: "failureSubject"
                                            required property var modelData
                                            required property int index
                                            Layout.row: index
                                            Layout.column: 1
                                            Layout.fillWidth: true
                                            text: modelData.subject
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.calloutSize
                                            color: Theme.text
                                            Accessible.ignored: true
                                        }
                                    }
                                    Label {
                                        objectName: "failureMore"
                                        visible: entry.modelData.more.length > 0
                                        Layout.row: entry.modelData.lines.length
                                        Layout.column: 0
                                        Layout.columnSpan: 2
                                        text: entry.modelData.more
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.captionSize
                                        color: Theme.secondaryText
                                        Accessible.ignored: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Label {
        objectName: "failuresProblem"
        visible: list.problem.length > 0
        Layout.fillWidth: true
        text: list.problem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: Theme.orange
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("To report a problem, export the logs: they have no message content.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }
}
