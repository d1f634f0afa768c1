// The bar at the bottom of a sheet: a line, then the sheet's buttons in a
// row (20 at the sides, 14 above and below). Escape presses `cancelButton`
// and Return presses `primaryButton`, each exactly once and only while that
// button is visible and enabled; text fields of the sheet must not act on
// Return themselves. Where Return in one field means something else than
// the button (or must act while the button is disabled), the sheet sets
// `returnAction` to a function while that field has the focus: Return then
// calls it instead. The sheet's Dialog leaves Escape to the footer
// (closePolicy without CloseOnEscape).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: footer

    property Item cancelButton: null
    property Item primaryButton: null
    property var returnAction: null
    default property alias content: row.data

    function press(button) {
        if (button && button.visible && button.enabled)
            button.clicked()
    }

    Layout.fillWidth: true
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Theme.hairline
        color: Theme.separator
        Accessible.ignored: true
    }
    RowLayout {
        id: row
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 10
    }

    Shortcut {
        sequences: ["Escape"]
        enabled: footer.visible && footer.cancelButton !== null
        onActivated: footer.press(footer.cancelButton)
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: footer.visible && (footer.primaryButton !== null || footer.returnAction !== null)
        onActivated: {
            if (footer.returnAction !== null)
                footer.returnAction()
            else
                footer.press(footer.primaryButton)
        }
    }
}
