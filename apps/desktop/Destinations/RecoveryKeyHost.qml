// Shows the recovery-key sheet of the setup wizard for one flow over an
// adding sheet. Reports through `done(bool)`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: host

    property var flow: null
    property Item sheet: null
    signal done(bool confirmed)

    // A new sheet for each flow: the sheet starts its flow when it is made
    // and drops it when it goes, so it gets its flow at creation, once.
    onFlowChanged: {
        if (sheet)
            sheet.destroy()
        sheet = flow !== null ? sheetComponent.createObject(holder, { flow: flow }) : null
        if (!sheet)
            return
        sheet.anchors.fill = holder
        sheet.done.connect(host.done)
    }

    Component {
        id: sheetComponent
        RecoveryKeySheet {}
    }

    Popup {
        id: popup
        objectName: "recoveryKeyPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        visible: host.flow !== null
        background: Rectangle {
            color: Theme.window
            radius: 12
            border.width: Theme.hairline
            border.color: Theme.separator
        }
        contentItem: Item {
            id: holder
            implicitWidth: host.sheet ? host.sheet.implicitWidth : 0
            implicitHeight: host.sheet ? host.sheet.implicitHeight : 0
        }
    }
}
