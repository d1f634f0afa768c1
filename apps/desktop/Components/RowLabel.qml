// The label of a form row: a title and, when given, a smaller grey
// subtitle 2 below it. Both wrap; nothing is cut off.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: label

    property string title: ""
    property string subtitle: ""
    // False where the row around the label already names itself by it.
    property bool announced: true

    spacing: 2

    Label {
        Layout.fillWidth: true
        text: label.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
        Accessible.ignored: !label.announced
    }
    Label {
        Layout.fillWidth: true
        visible: label.subtitle.length > 0
        text: label.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.calloutSize
        color: Theme.secondaryText
        Accessible.ignored: !label.announced
    }
}
