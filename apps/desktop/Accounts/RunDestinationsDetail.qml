// What each destination of one run received: one line per destination (by
// destination id), then the note on sizes. `lines`: the run's destination
// chips [{phaseSymbol, tint, kindSymbol, label, detail}].
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Rectangle {
    id: panel

    property var lines: []

    objectName: "historyDestinationsDetail"
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Theme.tint(Theme.text, 0.05)
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("What each destination received")

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 6

        Repeater {
            model: panel.lines
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ", " + modelData.detail

                SymbolIcon {
                    objectName: "destinationPhase"
                    symbol: modelData.phaseSymbol
                    size: Theme.captionSize
                    color: StatusColors.of(modelData.tint)
                    Layout.alignment: Qt.AlignTop
                }
                SymbolIcon {
                    symbol: modelData.kindSymbol
                    size: Theme.captionSize
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.Medium
                    color: Theme.text
                    Layout.alignment: Qt.AlignTop
                    Accessible.ignored: true
                }
                Label {
                    textFormat: Text.PlainText
                    text: "—"
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    opacity: 0.7
                    Layout.alignment: Qt.AlignTop
                    Accessible.ignored: true
                }
                Label {
                    objectName: "destinationDetail"
                    text: modelData.detail
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            text: qsTr("Sizes before encryption. Files already there aren’t sent again.")
            font.pixelSize: Math.round(Theme.captionSize * 0.92)
            color: Theme.secondaryText
            opacity: 0.7
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
