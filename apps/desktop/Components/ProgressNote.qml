// A spinner beside the words of what is being done ("Testing the
// connection…"), shown only while it runs. It reaches assistive technology
// as one notification that carries those words, so a screen reader says
// them when it appears.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: note

    property string text: ""

    spacing: 8
    Accessible.role: Accessible.Notification
    Accessible.name: note.text

    BusyIndicator {
        objectName: note.objectName + "Spinner"
        implicitWidth: 20
        implicitHeight: 20
        running: note.visible
        Accessible.ignored: true
    }
    Label {
        objectName: note.objectName + "Text"
        text: note.text
        textFormat: Text.PlainText
        color: Theme.secondaryText
        Accessible.ignored: true
    }
}
