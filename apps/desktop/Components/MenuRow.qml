// A form row with a title at the leading edge and a pop-up menu at the
// trailing edge (at most 300 wide; the title gives way first). `options`
// is a list of {text, value}; `selection` the chosen value. A selection
// that matches no option shows no item.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row

    property string title: ""
    property var options: []
    property var selection
    readonly property alias menu: box
    // The user chose an option; `selection` holds its value.
    signal chosen(var value)

    function indexOf(value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return -1
    }

    Layout.fillWidth: true
    spacing: 16

    Label {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.text
        Accessible.ignored: true
    }
    Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
    ComboBox {
        id: box
        objectName: row.objectName.length > 0 ? row.objectName + "Menu" : ""
        Layout.maximumWidth: 300
        Layout.preferredWidth: Math.min(300, implicitWidth)
        Layout.alignment: Qt.AlignRight
        model: row.options
        textRole: "text"
        valueRole: "value"
        currentIndex: row.indexOf(row.selection)
        displayText: currentIndex < 0 ? "" : currentText
        Accessible.name: row.title
        onActivated: (index) => {
            row.selection = row.options[index].value
            currentIndex = Qt.binding(() => row.indexOf(row.selection))
            row.chosen(row.selection)
        }
    }
}
