// One failure in a destination screen: the setup wizard's problem view
// (red cross, title, advice, and the engine's message folded for the
// problems that show it), scrolled into view in its sheet.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: host

    // A SetupProblem case; -1 for none.
    property int problem: -1
    property string detail: ""
    // The sheet's SheetScroll: a problem that shows below its fold is
    // scrolled into view, so the user sees why nothing happened.
    property Item scroll: null

    function reveal() {
        if (!scroll || !visible || height <= 0)
            return
        const flick = scroll.flickable
        const bottom = mapToItem(flick.contentItem, 0, height).y
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(bottom - flick.height, flick.contentHeight - flick.height))
    }
    onProblemChanged: Qt.callLater(reveal)
    onHeightChanged: Qt.callLater(reveal)

    Layout.fillWidth: true
    visible: problem >= 0
    implicitWidth: view.implicitWidth
    implicitHeight: visible ? view.implicitHeight : 0

    ProblemView {
        id: view
        objectName: "destinationProblem"
        width: host.width
        visible: host.problem >= 0
        problem: host.problem
        detail: host.detail
    }
}
