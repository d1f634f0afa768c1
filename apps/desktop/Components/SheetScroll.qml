// The scrolling body of a sheet. Fitting: as tall as its content, at least
// 1 and at most `maxHeight`, scrolling beyond. Otherwise as tall as its
// container makes it. A line along the top edge once the content is
// scrolled by more than 1, and a fade along the bottom edge while more than
// 1 of content lies below the visible area. The content is a column as wide
// as the body.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: body

    property bool fitting: true
    property real maxHeight: 400
    default property alias content: column.data
    readonly property alias flickable: flick
    readonly property real contentHeight: column.implicitHeight
    readonly property bool scrolledDown: flick.contentY > 1
    readonly property bool moreBelow: flick.height > 0 && column.implicitHeight - flick.contentY > flick.height + 1

    // Scrolls the body so that `item` (in its content) is in view.
    function reveal(item) {
        Reveal.bringIntoView(flick, item)
    }

    Layout.fillWidth: true
    Layout.fillHeight: !fitting
    implicitWidth: column.implicitWidth
    implicitHeight: fitting ? Math.min(maxHeight, Math.max(1, column.implicitHeight)) : column.implicitHeight

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "sheetScrollBar"
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0
        }
    }

    Rectangle {
        objectName: "sheetScrollTopLine"
        visible: body.scrolledDown
        width: parent.width
        height: Theme.hairline
        color: Theme.separator
        Accessible.ignored: true
    }

    Rectangle {
        objectName: "sheetScrollFade"
        visible: body.moreBelow
        anchors.bottom: parent.bottom
        width: parent.width
        height: 28
        Accessible.ignored: true
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.tint(Theme.window, 0) }
            GradientStop { position: 1; color: Theme.tint(Theme.window, 1) }
        }
    }
}
