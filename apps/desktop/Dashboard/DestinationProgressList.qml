// The uploads of one account, one line per destination: an optional
// headline, the lines (symbol, name, status, a bar while uploading), how
// many were left out, and the reassurance that the mail is already saved.
// `list` is UploadTexts::list's map: {headline, lines, more}.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Rectangle {
    id: box

    property var list: ({ headline: "", lines: [], more: 0 })

    objectName: "destinationProgress"
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 20
    radius: Theme.calloutRadius
    color: Theme.tint(Theme.secondaryText, 0.08)
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Uploads")

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: box.width - 20
        spacing: 8

        Label {
            objectName: "destinationProgressHeadline"
            Layout.fillWidth: true
            visible: box.list.headline.length > 0
            text: box.list.headline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.calloutSize
            font.weight: Font.Medium
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: box.list.lines
            delegate: ColumnLayout {
                id: line
                required property var modelData
                objectName: "destinationProgress." + modelData.sinkId
                Layout.fillWidth: true
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ": " + modelData.status

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolIcon { Layout.alignment: Qt.AlignTop; symbol: line.modelData.kindSymbol; size: Theme.captionSize + 1 }
                    Label {
                        text: line.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.Medium
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: "—"
                        font.pixelSize: Theme.captionSize
                        color: Theme.tint(Theme.secondaryText, 0.6)
                        Accessible.ignored: true
                    }
                    SymbolIcon {
                        symbol: line.modelData.symbol
                        size: Theme.captionSize + 1
                        color: StatusColors.of(line.modelData.color)
                    }
                    Label {
                        // Takes what is left of the row and wraps within it.
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.alignment: Qt.AlignTop
                        text: line.modelData.status
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                        Accessible.ignored: true
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    visible: line.modelData.uploading
                    from: 0
                    to: 1
                    value: Math.max(0, line.modelData.fraction)
                    indeterminate: line.modelData.fraction < 0
                    Accessible.ignored: true
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "destinationProgressMore"
            visible: box.list.more > 0
            text: qsTr("+%1 more").arg(box.list.more)
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Your mail is already saved on this computer.")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }
    }
}
