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

                ColumnLayout {
                    objectName: "fact_" + modelData.id
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: [modelData.title, modelData.value, modelData.note].filter(t => t).join(", ")

                    Label {
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Label {
                        objectName: "factValue_" + modelData.id
                        text: modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.title2Size
                        font.weight: Font.DemiBold
                        color: Theme.text
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Label {
                        visible: text.length > 0
                        text: modelData.note
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                        opacity: 0.75
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
