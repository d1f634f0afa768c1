// A switch row: the label at the leading edge, the switch at the far
// trailing edge; a click on either flips it. To accessibility the whole row
// is one switch named by the title; the switch and the label inside are
// not reached on their own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: row

    property string title: ""
    property string subtitle: ""
    property bool checked: false
    readonly property alias control: toggle
    // The user flipped the switch; `checked` holds the new state.
    signal toggled()

    function flip() {
        if (!enabled)
            return
        checked = !checked
        toggled()
    }

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onToggleAction: flip()
    Accessible.onPressAction: flip()
    Keys.onSpacePressed: flip()

    // A click on the label flips the switch too (the switch itself takes
    // its own clicks).
    TapHandler {
        onTapped: row.flip()
    }

    RowLayout {
        id: line
        width: row.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        RowLabel {
            objectName: row.objectName.length > 0 ? row.objectName + "Label" : ""
            Layout.fillWidth: true
            title: row.title
            subtitle: row.subtitle
            announced: false
        }
        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
        Switch {
            id: toggle
            objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
            checked: row.checked
            focusPolicy: Qt.NoFocus
            padding: 0
            Accessible.ignored: true
            onToggled: {
                row.checked = checked
                row.toggled()
            }
        }
    }
}
