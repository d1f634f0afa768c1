// A folding section's title: the disclosure mark and the title, in the
// secondary colour. Pressing it (or its accessibility action) clicks it; the
// caller flips what `expanded` is bound to and shows the content while it
// is true.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

AbstractButton {
    id: control

    property bool expanded: false
    property string title: ""
    property real textSize: Theme.bodySize
    property bool strong: false

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 2
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: control.clicked()

    contentItem: RowLayout {
        spacing: 4
        layoutDirection: control.mirrored ? Qt.RightToLeft : Qt.LeftToRight
        DisclosureTriangle {
            expanded: control.expanded
            mirrored: control.mirrored
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            text: control.title
            textFormat: Text.PlainText
            font.pixelSize: control.textSize
            font.weight: control.strong ? Font.DemiBold : Font.Normal
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
    background: Item {
        FocusRing {
            target: parent
            shown: control.visualFocus
        }
    }
}
