// One destination on the overview: kind symbol, name, meta line, advice
// when it is unavailable, and its state pill. The whole row is a button
// that shows the destination's page. `entry` is one of OverviewModel.sinks.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ItemDelegate {
    id: row

    property var entry: ({})

    objectName: "overviewDestination." + entry.id
    Layout.fillWidth: true
    padding: 0
    horizontalPadding: 14
    verticalPadding: 10
    background: Rectangle { color: row.down || row.hovered ? Theme.tint(Theme.text, 0.05) : "transparent" }
    Accessible.role: Accessible.Button
    Accessible.name: entry.label + ", " + entry.pill.title + (entry.meta.length > 0 ? ", " + entry.meta : "")
    Accessible.description: qsTr("Shows the destination")
    Accessible.onPressAction: clicked()

    contentItem: RowLayout {
        spacing: 8
        SymbolIcon {
            Layout.preferredWidth: 32
            symbol: row.entry.symbol
            size: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "overviewDestinationLabel"
                Layout.fillWidth: true
                text: row.entry.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Label {
                objectName: "overviewDestinationMeta"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.entry.meta
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondaryText
                // The folder's whole path, which the line names shortly
                // unless the name above already does.
                PlainToolTip { text: row.entry.path || "" }
            }
            Label {
                objectName: "overviewDestinationAdvice"
                Layout.fillWidth: true
                Layout.topMargin: 2
                visible: text.length > 0
                text: row.entry.advice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
        Item { Layout.preferredWidth: 8 }
        StatusPill {
            title: row.entry.pill.title
            symbol: row.entry.pill.symbol
            colorName: row.entry.pill.color
        }
    }
}
