// The keyboard-focus ring: an accent outline a little outside `target`,
// following its corners. It draws nothing inside the target.
import QtQuick
import Tolm

Rectangle {
    id: ring

    required property Item target
    property bool shown: false

    x: -(Theme.focusRingGap + Theme.focusRingWidth)
    y: x
    width: target.width - 2 * x
    height: target.height - 2 * x
    radius: (target.radius || 0) + Theme.focusRingGap + Theme.focusRingWidth
    visible: shown
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    Accessible.ignored: true
}
