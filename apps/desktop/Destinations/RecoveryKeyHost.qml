// Shows the recovery-key sheet of the setup wizard for one flow over an
// adding sheet, or, when the program lacks it, a plain sheet made here that
// shows the key once and has it typed back. Reports through `done(bool)`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: host

    property var flow: null
    readonly property bool external: DestinationTexts.hasView("Onboarding/RecoveryKeySheet.qml")
    signal done(bool confirmed)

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
        contentItem: Loader {
            id: loader
            active: host.flow !== null
            source: host.external ? "qrc:/qt/qml/Tolm/Onboarding/RecoveryKeySheet.qml" : ""
            sourceComponent: host.external ? undefined : fallback
            onLoaded: {
                item.flow = host.flow
                if (item.done)
                    item.done.connect(host.done)
            }
        }
    }

    Component {
        id: fallback
        RecoveryKeyFallback {}
    }
}
