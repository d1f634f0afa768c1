// The status capsule of an account or a destination: the symbol and the
// title in the status colour, on that colour at 0.12, at its natural size
// (never cut or wrapped). `colorName` is a status colour name; `tint`
// follows it unless set. To accessibility one element: the title.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: pill

    property string title: ""
    property string symbol: ""
    property string colorName: "secondary"
    property color tint: StatusColors.of(colorName)

    implicitWidth: content.implicitWidth + 18
    implicitHeight: content.implicitHeight + 6
    Layout.preferredWidth: implicitWidth
    Layout.minimumWidth: implicitWidth
    radius: height / 2
    color: Theme.tint(tint, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    RowLayout {
        id: content
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            visible: pill.symbol.length > 0
            symbol: pill.symbol
            size: Theme.captionSize + 1
            color: pill.tint
        }
        Label {
            objectName: "statusPillTitle"
            text: pill.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            color: pill.tint
            Accessible.ignored: true
        }
    }
}
