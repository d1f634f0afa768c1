// The keyboard-focus ring: an accent outline `gap` outside `target`,
// following its corners. It draws nothing inside the target. The style's
// controls and the segmented control show it.
import QtQuick

Rectangle {
    id: ring

    required property Item target
    property bool shown: false
    property real gap: Theme.focusRingGap

    x: -(gap + Theme.focusRingWidth)
    y: x
    width: target.width - 2 * x
    height: target.height - 2 * x
    radius: (target.radius || 0) + gap + Theme.focusRingWidth
    visible: shown
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    Accessible.ignored: true
}
