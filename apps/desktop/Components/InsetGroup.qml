// A card of rows made from a list: one row per item, a full-width line
// between two rows. `row` is a Component; each row sees `modelData` and
// `index` of its item. No items: a card of no height.
import QtQuick
import QtQuick.Layouts

InsetCard {
    id: group

    property alias items: repeater.model
    property Component row

    padding: 0

    Repeater {
        id: repeater
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 0
            Rectangle {
                objectName: "insetGroupDivider"
                visible: entry.index > 0
                Layout.fillWidth: true
                implicitHeight: Theme.hairline
                color: Theme.separator
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: group.row
                property var modelData: entry.modelData
                property int index: entry.index
            }
        }
    }
}
