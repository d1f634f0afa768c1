// One check box per account that may back up to a destination, over a
// draft (AccountsDraft). A click changes the draft, which tells its owner
// (`edited`); the list holds nothing itself.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: checklist

    property AccountsDraft draft: null
    property bool disabled: false

    Layout.fillWidth: true
    spacing: 0

    Repeater {
        model: checklist.draft ? checklist.draft.accounts : []
        delegate: ColumnLayout {
            id: line
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 0

            RowDivider { visible: line.index > 0 }
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    CheckBox {
                        id: box
                        objectName: "accountCheck" + line.modelData.id
                        padding: 0
                        enabled: !checklist.disabled
                        text: line.modelData.label
                        checked: { checklist.draft.revision; return checklist.draft.isChosen(line.modelData.id) }
                        Accessible.name: text
                        onToggled: {
                            const value = checked
                            checked = Qt.binding(() => { checklist.draft.revision; return checklist.draft.isChosen(line.modelData.id) })
                            checklist.draft.set(line.modelData.id, value)
                        }
                        contentItem: Label {
                            leftPadding: box.indicator.width + box.spacing
                            verticalAlignment: Text.AlignVCenter
                            text: box.text
                            textFormat: Text.PlainText
                            Accessible.ignored: true
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: line.modelData.username.length > 0
                        text: line.modelData.username
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
