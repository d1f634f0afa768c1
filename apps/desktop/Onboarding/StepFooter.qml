// The footer bar of a setup step: Cancel (Escape) and Back on the leading
// side, disabled while `busy`, and the step's own controls at the far end.
// `primaryButton` is pressed by Return while it is visible and enabled;
// `returnAction`, when set, takes Return instead (SheetFooter).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: footer

    property var back: null
    property var cancel: null
    property bool busy: false
    property Item primaryButton: null
    property var returnAction: null
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true
    spacing: 0

    SheetFooter {
        cancelButton: footer.cancel ? cancelButton : null
        primaryButton: footer.primaryButton
        returnAction: footer.returnAction

        TolmButton {
            id: cancelButton
            objectName: "stepCancel"
            visible: footer.cancel !== null && footer.cancel !== undefined
            enabled: !footer.busy
            text: qsTr("Cancel")
            onClicked: footer.cancel()
        }
        TolmButton {
            objectName: "stepBack"
            visible: footer.back !== null && footer.back !== undefined
            enabled: !footer.busy
            text: qsTr("Back")
            onClicked: footer.back()
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            id: trailingRow
            spacing: 10
        }
    }
}
