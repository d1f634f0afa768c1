// The status capsule of an account or a destination: the symbol and the
// title in the status colour, on that colour at 0.12, at its natural size
// (never cut). Given a `maximumWidth`, a longer title goes on more lines
// within it, the capsule then a rounded box. `colorName` is a status colour
// name; `tint` follows it unless set. To accessibility one element: the
// title.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: pill

    property string title: ""
    property string symbol: ""
    property string colorName: "secondary"
    property color tint: StatusColors.of(colorName)
    // The widest the pill may be; no limit when not set.
    property real maximumWidth: Infinity
    readonly property real naturalWidth: (symbol.length > 0 ? symbolMark.width + content.spacing : 0)
                                         + Math.ceil(titleMeasure.advanceWidth) + 18
    readonly property bool wraps: naturalWidth > maximumWidth

    implicitWidth: Math.min(naturalWidth, maximumWidth)
    implicitHeight: content.implicitHeight + 6
    Layout.preferredWidth: implicitWidth
    Layout.minimumWidth: implicitWidth
    radius: wraps ? Theme.calloutRadius : height / 2
    color: Theme.tint(tint, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    // The title on one line, measured.
    TextMetrics {
        id: titleMeasure
        text: pill.title
        font: titleLabel.font
    }

    RowLayout {
        id: content
        anchors.centerIn: parent
        width: pill.width - 18
        spacing: 4
        SymbolIcon {
            id: symbolMark
            visible: pill.symbol.length > 0
            symbol: pill.symbol
            size: Theme.captionSize + 1
            color: pill.tint
            Layout.alignment: Qt.AlignTop
        }
        Label {
            id: titleLabel
            objectName: "statusPillTitle"
            Layout.fillWidth: true
            text: pill.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            color: pill.tint
            Accessible.ignored: true
        }
    }
}
