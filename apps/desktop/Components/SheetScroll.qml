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

    // The height of the fade along the bottom edge: what is brought into
    // view stays clear of it.
    readonly property real fadeHeight: 28
    // The item being brought into view while the layout settles.
    property Item revealing: null

    // Scrolls the body so that `item` (in its content) is in view: the
    // result of a check, a problem under the form. An item that has just
    // appeared gets its place in the next layout pass, so the body follows
    // it until the layout has been still for a moment: when the content's
    // height or the item's place changes, it scrolls again.
    function reveal(item) {
        revealing = item
        followReveal()
    }
    function followReveal() {
        if (!revealing)
            return
        Reveal.bringIntoView(flick, revealing, undefined, fadeHeight + 4)
        settling.restart()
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
        onContentHeightChanged: body.followReveal()
        onHeightChanged: body.followReveal()
        // The person scrolls: the body stops following.
        onMovementStarted: body.revealing = null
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

    Connections {
        target: body.revealing
        function onYChanged() { body.followReveal() }
        function onHeightChanged() { body.followReveal() }
        function onVisibleChanged() { body.followReveal() }
    }
    Timer {
        id: settling
        interval: 300
        onTriggered: body.revealing = null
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
        height: body.fadeHeight
        Accessible.ignored: true
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.tint(Theme.window, 0) }
            GradientStop { position: 1; color: Theme.tint(Theme.window, 1) }
        }
    }
}
