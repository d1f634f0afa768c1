// Messages per year as bars, with the busiest year named and its bar in the
// accent colour. `view`: the statistics section's values (years, topLine).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InsetCard {
    id: card

    property var view: ({})
    readonly property var years: view.years || []
    // Year labels that fit side by side: every one, or every second, third…
    // counted back from the latest year, so that none runs into the next.
    readonly property int labelStep: {
        const slot = bars.width / Math.max(1, years.length)
        return slot > 0 ? Math.max(1, Math.ceil((widestLabel.advanceWidth + 6) / slot)) : 1
    }

    TextMetrics {
        id: widestLabel
        font.pixelSize: Theme.captionSize
        text: card.years.reduce((widest, year) => String(year.label).length > widest.length ? String(year.label) : widest, "")
    }

    padding: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Label {
            textFormat: Text.PlainText
            objectName: "yearsTitle"
            text: qsTr("Messages per year")
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Label {
            objectName: "yearsTopLine"
            visible: card.years.length > 0
            text: card.view.topLine || ""
            textFormat: Text.PlainText
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Label {
            textFormat: Text.PlainText
            objectName: "yearsEmpty"
            visible: card.years.length === 0
            text: qsTr("No messages saved yet.")
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Item {
            objectName: "yearsChart"
            visible: card.years.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 10
            implicitHeight: 170

            Row {
                id: bars
                anchors.fill: parent
                spacing: Math.max(2, Math.min(12, width / Math.max(1, card.years.length) * 0.25))

                Repeater {
                    model: card.years
                    delegate: Item {
                        required property var modelData
                        required property int index
                        objectName: "yearBar_" + modelData.year
                        width: (bars.width - bars.spacing * (card.years.length - 1)) / Math.max(1, card.years.length)
                        height: bars.height
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.year
                        Accessible.description: modelData.value

                        Label {
                            id: axisLabel
                            textFormat: Text.PlainText
                            objectName: "yearLabel_" + modelData.year
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData.label
                            opacity: (card.years.length - 1 - index) % card.labelStep === 0 ? 1 : 0
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                        Rectangle {
                            readonly property real room: parent.height - axisLabel.height - 4
                            anchors.bottom: axisLabel.top
                            anchors.bottomMargin: 4
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(parent.width, 48)
                            height: Math.max(2, room * modelData.fraction)
                            radius: 3
                            color: modelData.top ? Theme.accent : Theme.tint(Theme.secondaryText, 0.35)
                            PlainToolTip { text: modelData.year + ": " + modelData.value }
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
