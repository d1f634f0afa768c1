// A menu entry whose text shows exactly as written: account labels and
// folder names come from servers and files, and the controls' own label
// would read "<b>…" or "<img …>" in them as markup.
import QtQuick
import QtQuick.Controls

MenuItem {
    id: item

    Accessible.name: text
    contentItem: Text {
        readonly property real indicatorPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
        readonly property real arrowPadding: item.subMenu && item.arrow ? item.arrow.width + item.spacing : 0
        leftPadding: item.mirrored ? arrowPadding : indicatorPadding
        rightPadding: item.mirrored ? indicatorPadding : arrowPadding
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: item.highlighted ? item.palette.highlightedText : item.palette.text
        opacity: item.enabled ? 1 : 0.5
    }
}
