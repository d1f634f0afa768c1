// One row of the card of what a deletion deletes: a checkbox, the title
// (clicking it flips the box when the row is enabled) and a detail at the
// trailing edge. One element to accessibility: the checkbox, titled, with
// the detail as its value.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

RowLayout {
    id: row

    property string title: ""
    property string detail: ""
    property bool checked: false
    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: 12

    CheckBox {
        objectName: row.objectName + "Box"
        checked: row.checked
        enabled: row.enabled
        Accessible.name: row.title
        Accessible.description: row.detail
        onClicked: row.toggled(checked)
    }
    Label {
        text: row.title
        textFormat: Text.PlainText
        color: row.enabled ? Theme.text : Theme.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.ignored: true
        TapHandler { enabled: row.enabled; onTapped: row.toggled(!row.checked) }
    }
    Label {
        textFormat: Text.PlainText
        text: row.detail
        color: Theme.secondaryText
        Layout.leftMargin: 12
        Accessible.ignored: true
    }
}
