// A page or sheet as the window hosts them: it declares some of the
// properties the window hands out, ends itself with dismissed(), and counts
// the calls of its cancel().
import QtQuick

Item {
    property var appModel: null
    property var sheets: null
    property var accountId: 0
    property int cancels: 0
    property bool appModelAtCompletion: false

    signal dismissed()

    function cancel() {
        cancels += 1
        if (cancels > 1)
            dismissed()
    }

    implicitWidth: 420
    implicitHeight: 240
    Component.onCompleted: appModelAtCompletion = appModel !== null
}
