// What is going on with one account, in words, each block with the one
// action that fits it: the lifecycle callout (page only), the progress
// block, one-line notes, the issue callouts and the callouts of an import,
// restore or deletion that stopped before the end. The blocks come from the
// accounts list (`view.pageBlocks` or `view.rowBlocks`); each button calls
// the callback of `actions` that its block names.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: blocksView

    property var blocks: []
    property AccountRowActions actions: AccountRowActions {}

    spacing: 10
    Layout.fillWidth: true

    function act(block) {
        if (block.action === "openUrl")
            Qt.openUrlExternally(block.url)
        else
            actions.call(block.action)
    }

    Repeater {
        model: blocksView.blocks
        delegate: Loader {
            required property var modelData
            Layout.fillWidth: true
            objectName: "statusBlock_" + modelData.id
            sourceComponent: modelData.kind === "progress" ? progressBlock
                           : modelData.kind === "uploads" ? uploadsBlock
                           : modelData.kind === "note" ? noteLine : calloutBlock
            onLoaded: item.block = modelData
        }
    }

    Component {
        id: calloutBlock
        IssueCallout {
            property var block: ({})
            symbol: block.symbol || ""
            title: block.title || ""
            detail: block.detail || ""
            tint: StatusColors.of(block.tint)
            TolmButton {
                objectName: "statusBlockButton_" + (block.id || "")
                visible: (block.button || "").length > 0
                text: block.button || ""
                enabled: block.enabled !== false
                onClicked: blocksView.act(block)
            }
        }
    }

    Component {
        id: progressBlock
        Rectangle {
            property var block: ({})
            implicitHeight: column.implicitHeight + 20
            radius: 8
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
            Accessible.role: Accessible.StaticText
            Accessible.name: [block.title, percent.text, block.caption]
                             .filter(t => t && t.length > 0).join(", ")
            ColumnLayout {
                id: column
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "progressTitle"
                        Layout.fillWidth: true
                        text: block.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        font.weight: Font.Medium
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    Label {
                        id: percent
                        textFormat: Text.PlainText
                        objectName: "progressPercent"
                        // Always in the row, empty without a fraction: a row
                        // that gains it while being laid out leaves it at its
                        // start, over the title, when it is made visible.
                        text: block.hasFraction === true ? (block.percent || "") : ""
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        Accessible.ignored: true
                    }
                }
                ProgressBar {
                    objectName: "progressBar"
                    Layout.fillWidth: true
                    indeterminate: block.hasFraction !== true
                    value: block.fraction || 0
                    Accessible.ignored: true
                }
                Label {
                    objectName: "progressCaption"
                    Layout.fillWidth: true
                    text: block.caption || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    Accessible.ignored: true
                }
            }
        }
    }

    Component {
        id: uploadsBlock
        DestinationProgressList {
            property var block: ({})
            list: block.uploads || ({ headline: "", lines: [], more: 0 })
        }
    }

    Component {
        id: noteLine
        RowLayout {
            property var block: ({})
            spacing: 6
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                symbol: "info.circle"
                size: Theme.captionSize + 2
                color: Theme.secondaryText
                Accessible.ignored: true
            }
            Label {
                objectName: "noteText"
                Layout.fillWidth: true
                text: block.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
            Button {
                objectName: "noteDetails"
                visible: (block.button || "").length > 0
                text: block.button || ""
                flat: true
                font.pixelSize: Theme.captionSize
                palette.buttonText: Theme.accent
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: blocksView.act(block)
            }
        }
    }
}
