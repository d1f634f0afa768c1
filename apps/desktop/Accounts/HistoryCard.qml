// The account's runs as a table, newest first: the runs of the last 30
// days (or the latest runs when none is that recent), 10 rows until the
// user asks for all. A run that dealt with destinations unfolds what each
// one received; a restore says where it came from and where it went.
// `view`: the statistics section's values (historyTitle, runs, ...).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InsetCard {
    id: card

    property var view: ({})
    property bool showAll: false
    // Run ids whose destination detail is unfolded.
    property var expanded: ({})
    readonly property var runs: view.runs || []
    readonly property int limit: view.runLimit || 10
    readonly property var shown: showAll || runs.length <= limit ? runs : runs.slice(0, limit)
    // Column widths, shared by the header and every row: date, kind,
    // duration, new, data and destinations at their room when the card has
    // it; when it has not, the columns whose words wrap well (date, kind,
    // data) narrow alike, so that the result keeps at least `resultRoom`
    // and the row ends on the card. The duration ("Duración"), a count and
    // the chips keep their room.
    readonly property real columnSpacing: 12
    readonly property var preferredWidths: [Theme.bodySize * 9, Theme.bodySize * 9, Theme.bodySize * 5,
                                            Theme.bodySize * 4, Theme.bodySize * 6, Theme.bodySize * 7]
    readonly property var narrows: [true, true, false, false, true, false]
    readonly property real resultRoom: Theme.bodySize * 10
    readonly property real tableWidth: Math.max(0, card.width - 2 * card.padding)
    readonly property real narrowing: {
        let flexible = 0
        let fixed = 0
        for (let i = 0; i < preferredWidths.length; ++i) {
            if (narrows[i])
                flexible += preferredWidths[i]
            else
                fixed += preferredWidths[i]
        }
        const room = tableWidth - resultRoom - fixed - columnSpacing * preferredWidths.length
        return Math.max(0.3, Math.min(1, room / flexible))
    }
    readonly property var widths: preferredWidths.map((width, i) => Math.floor(narrows[i] ? width * narrowing : width))
    readonly property real resultWidth:
        Math.max(0, tableWidth - widths.reduce((sum, width) => sum + width, 0) - columnSpacing * widths.length)

    function toggle(id) {
        const next = Object.assign({}, expanded)
        if (next[id])
            delete next[id]
        else
            next[id] = true
        expanded = next
    }

    padding: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Label {
            textFormat: Text.PlainText
            objectName: "historyTitle"
            text: card.view.historyTitle || ""
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            textFormat: Text.PlainText
            objectName: "historyEmpty"
            visible: !card.view.hasRuns
            text: card.view.historyEmpty || ""
            color: Theme.secondaryText
        }
        Label {
            textFormat: Text.PlainText
            objectName: "historyCaption"
            visible: card.view.hasRuns === true
            text: card.view.historyCaption || ""
            color: Theme.secondaryText
        }

        ColumnLayout {
            objectName: "historyTable"
            visible: card.view.hasRuns === true
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 10

            RowLayout {
                objectName: "historyHeader"
                Layout.fillWidth: true
                spacing: card.columnSpacing
                Repeater {
                    model: [qsTr("Date"), qsTr("Kind"), qsTr("Duration"), qsTr("New"),
                            //: History column: the data a run downloaded, read from the imported files or uploaded
                            qsTr("Data"), qsTr("Destinations"), qsTr("Result")]
                    delegate: Label {
                        textFormat: Text.PlainText
                        required property string modelData
                        required property int index
                        text: modelData
                        font.pixelSize: Theme.calloutSize
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.preferredWidth: index < 6 ? card.widths[index] : card.resultWidth
                        Layout.maximumWidth: Layout.preferredWidth
                        Accessible.role: Accessible.ColumnHeader
                        Accessible.name: text
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Theme.hairline
                color: Theme.separator
            }

            Repeater {
                model: card.shown
                delegate: ColumnLayout {
                    id: runItem
                    required property var modelData
                    readonly property bool unfolded: card.expanded[modelData.id] === true
                    Layout.fillWidth: true
                    spacing: 6

                    RowLayout {
                        objectName: "historyRow_" + runItem.modelData.id
                        Layout.fillWidth: true
                        spacing: card.columnSpacing
                        Accessible.role: Accessible.Row
                        Accessible.name: [runItem.modelData.date, runItem.modelData.kind,
                                          runItem.modelData.duration, runItem.modelData.newMessages,
                                          runItem.modelData.resultText].join(", ")

                        Label {
                            textFormat: Text.PlainText
                            text: runItem.modelData.date
                            color: Theme.text
                            wrapMode: Text.Wrap
                            Layout.preferredWidth: card.widths[0]
                            Layout.maximumWidth: card.widths[0]
                        }
                        Label {
                            text: runItem.modelData.kind
                            textFormat: Text.PlainText
                            color: Theme.text
                            wrapMode: Text.Wrap
                            Layout.preferredWidth: card.widths[1]
                            Layout.maximumWidth: card.widths[1]
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: runItem.modelData.duration
                            color: Theme.text
                            wrapMode: Text.Wrap
                            Layout.preferredWidth: card.widths[2]
                            Layout.maximumWidth: card.widths[2]
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: runItem.modelData.newMessages
                            color: Theme.text
                            wrapMode: Text.Wrap
                            Layout.preferredWidth: card.widths[3]
                            Layout.maximumWidth: card.widths[3]
                        }
                        // Data
                        ColumnLayout {
                            readonly property var transfer: runItem.modelData.transfer
                            readonly property bool has: transfer.size !== undefined
                            Layout.preferredWidth: card.widths[4]
                            Layout.maximumWidth: card.widths[4]
                            spacing: 1
                            Label {
                                textFormat: Text.PlainText
                                text: parent.has ? parent.transfer.size : "—"
                                color: parent.has ? Theme.text : Theme.secondaryText
                                Accessible.ignored: !parent.has
                                Accessible.name: parent.has ? parent.transfer.accessible : ""
                                PlainToolTip { text: parent.parent.has ? parent.parent.transfer.tooltip : "" }
                            }
                            RowLayout {
                                visible: parent.has && (parent.transfer.sent || "").length > 0
                                spacing: 2
                                Accessible.role: Accessible.StaticText
                                Accessible.name: parent.has ? (parent.transfer.sentAccessible || "") : ""
                                SymbolIcon { symbol: "arrow.up"; size: Theme.captionSize }
                                Label {
                                    textFormat: Text.PlainText
                                    text: parent.parent.has ? (parent.parent.transfer.sent || "") : ""
                                    font.pixelSize: Theme.captionSize
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                                PlainToolTip { text: qsTr("Sent to the destinations (size before encryption)") }
                            }
                        }
                        // Destinations: the chips go on more lines when
                        // they are more than the column holds, and the
                        // result pill stays clear of them.
                        Item {
                            Layout.preferredWidth: card.widths[5]
                            Layout.maximumWidth: card.widths[5]
                            implicitHeight: Math.max(chips.implicitHeight, dash.implicitHeight)
                            Label {
                                id: dash
                                textFormat: Text.PlainText
                                visible: runItem.modelData.destinations.length === 0
                                text: "—"
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                            AbstractButton {
                                id: chips
                                objectName: "historyDestinations." + runItem.modelData.id
                                visible: runItem.modelData.destinations.length > 0
                                width: parent.width
                                implicitHeight: chipRow.implicitHeight
                                Accessible.role: Accessible.Button
                                Accessible.name: runItem.modelData.destinationsAccessible
                                Accessible.description: runItem.unfolded
                                                        ? qsTr("Hides what each destination received")
                                                        : qsTr("Shows what each destination received")
                                Accessible.onPressAction: card.toggle(runItem.modelData.id)
                                onClicked: card.toggle(runItem.modelData.id)
                                contentItem: Item {}
                                background: Item {}

                                Flow {
                                    id: chipRow
                                    width: parent.width
                                    spacing: 4
                                    Repeater {
                                        model: runItem.modelData.destinations
                                        delegate: Rectangle {
                                            required property var modelData
                                            objectName: "historyDestinationChip"
                                            readonly property color colour: StatusColors.of(modelData.tint)
                                            width: chipContent.implicitWidth + 12
                                            height: chipContent.implicitHeight + 4
                                            radius: height / 2
                                            color: Theme.tint(colour, 0.12)
                                            Row {
                                                id: chipContent
                                                anchors.centerIn: parent
                                                spacing: 2
                                                SymbolIcon { symbol: modelData.kindSymbol; size: Theme.captionSize; color: parent.parent.colour }
                                                SymbolIcon { symbol: modelData.phaseSymbol; size: Theme.captionSize - 2; color: parent.parent.colour }
                                            }
                                            PlainToolTip { text: modelData.tooltip }
                                        }
                                    }
                                    DisclosureTriangle {
                                        expanded: runItem.unfolded
                                        mirrored: chips.mirrored
                                    }
                                }
                            }
                        }
                        // A long result goes on more lines within its
                        // column rather than past the card.
                        Item {
                            Layout.preferredWidth: card.resultWidth
                            Layout.maximumWidth: card.resultWidth
                            implicitHeight: resultPill.implicitHeight
                            StatusPill {
                                id: resultPill
                                objectName: "historyResult"
                                maximumWidth: parent.width
                                title: runItem.modelData.resultText
                                symbol: runItem.modelData.resultSymbol
                                colorName: runItem.modelData.resultTint
                            }
                        }
                    }

                    RowLayout {
                        objectName: "historyRestore." + runItem.modelData.id
                        visible: runItem.modelData.provenance.length > 0
                        Layout.fillWidth: true
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: runItem.modelData.provenance
                        SymbolIcon { symbol: "arrow.uturn.backward"; size: Theme.captionSize; Layout.alignment: Qt.AlignTop }
                        Label {
                            text: runItem.modelData.provenance
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                    }

                    RunDestinationsDetail {
                        visible: runItem.unfolded && runItem.modelData.destinations.length > 0
                        Layout.fillWidth: true
                        lines: runItem.modelData.destinations
                    }
                }
            }

            TolmButton {
                objectName: "historyShowAll"
                visible: card.runs.length > card.limit
                flat: true
                text: card.showAll ? qsTr("Show Fewer") : (card.view.showAllRuns || "")
                onClicked: card.showAll = !card.showAll
            }
        }
    }
}
