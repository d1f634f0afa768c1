// A tooltip whose text shows as written (a tooltip's text is otherwise
// read as rich text). Attach it as a child and set `text`; it shows while
// the parent is hovered.
import QtQuick
import QtQuick.Controls

ToolTip {
    id: tip

    visible: text.length > 0 && hover.hovered
    delay: 600
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: Theme.text
    }
    background: Rectangle {
        color: Theme.base
        border.color: Theme.separator
        radius: 4
    }

    HoverHandler {
        id: hover
        parent: tip.parent
    }
}
