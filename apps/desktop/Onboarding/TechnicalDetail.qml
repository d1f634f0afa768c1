// The engine's own message under a problem, folded away until the user
// opens it; shown verbatim, selectable, for support.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: detail

    property string text: ""
    property bool expanded: false

    Layout.fillWidth: true
    spacing: 4

    DisclosureButton {
        objectName: "technicalDetailsToggle"
        //: Folds the engine's own error message, for support
        title: qsTr("Technical details")
        textSize: Theme.captionSize
        expanded: detail.expanded
        onClicked: detail.expanded = !detail.expanded
    }
    TextEdit {
        objectName: "technicalDetailsText"
        Layout.fillWidth: true
        visible: detail.expanded
        text: detail.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: "monospace"
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: detail.text
    }
}
