// A stop of the account's backup that did not end in time: the account's
// actions model watches the backup until it is seen to end; this says so
// while it does, and when the backup can no longer be seen offers to look
// again. Hidden otherwise. `actions`: the account's AccountActionsModel.
import QtQuick
import Tolm

IssueCallout {
    id: callout

    property var actions: null
    readonly property bool stopping: actions !== null && actions !== undefined && actions.stillStopping
    // The watch ended without seeing the backup (JobFollower.State unseen).
    readonly property bool unseen: stopping && actions.stopWatch === 3

    visible: stopping
    symbol: "clock"
    title: qsTr("The backup is still stopping")
    detail: unseen ? qsTr("Tolm can’t see the backup right now: it may still be running.")
                   : qsTr("Tolm asked it to stop and shows here when it has.")
    tint: Theme.orange

    TolmButton {
        objectName: "checkAgain"
        visible: callout.unseen
        text: qsTr("Check Again")
        onClicked: callout.actions.checkAgain()
    }
}
