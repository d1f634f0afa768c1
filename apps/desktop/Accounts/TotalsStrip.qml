// The first card of the statistics: the account's key figures side by side,
// separated by vertical lines. `facts`: [{id, title, value, note}].
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InsetCard {
    id: strip

    property var facts: []

    padding: 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 0

        Repeater {
            model: strip.facts
            delegate: RowLayout {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                spacing: 0

                Rectangle {
                    visible: index > 0
                    Layout.fillHeight: true
                    implicitWidth: Theme.hairline
                    color: Theme.separator
                }

                // The tile's texts take their width from the tile, which the
                // row shares out evenly, and wrap inside it: a long title
                // (Spanish "Próxima copia de seguridad") goes onto a second
                // line rather than being cut. Their heights add up to the
                // tile's, and no text width goes back into the row's sharing.
                Item {
                    id: tile
                    objectName: "fact_" + modelData.id
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    implicitWidth: 0
                    implicitHeight: texts.implicitHeight + 24
                    Accessible.role: Accessible.StaticText
                    Accessible.name: [modelData.title, modelData.value, modelData.note].filter(t => t).join(", ")

                    Column {
                        id: texts
                        x: 14
                        y: 12
                        width: Math.max(0, tile.width - 28)
                        spacing: 2

                        Label {
                            objectName: "factTitle_" + modelData.id
                            width: texts.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.calloutSize
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "factValue_" + modelData.id
                            width: texts.width
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.title2Size
                            font.weight: Font.DemiBold
                            color: Theme.text
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "factNote_" + modelData.id
                            visible: text.length > 0
                            width: texts.width
                            text: modelData.note
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                            opacity: 0.75
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
