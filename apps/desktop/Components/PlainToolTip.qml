// A tooltip whose text shows as written (a tooltip's text is otherwise
// read as rich text). Attach it as a child and set `text`; it shows while
// the parent is hovered.
import QtQuick
import QtQuick.Controls

ToolTip {
    id: tip

    // The hover handler made on the parent item (see below).
    property HoverHandler hover: null

    visible: text.length > 0 && hover !== null && hover.hovered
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

    // The handler is made as a child of the parent item, so that it is the
    // item's own handler and goes with it. A handler declared here and moved
    // to the parent with `parent:` belonged to two objects, and when a
    // list's rows holding such tooltips were destroyed, freed memory was
    // read (a crash in release builds).
    Component {
        id: hoverHandler
        HoverHandler {}
    }
    Component.onCompleted: {
        if (tip.parent)
            tip.hover = hoverHandler.createObject(tip.parent)
    }
}
