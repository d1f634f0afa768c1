// A time of day as hours and minutes (24-hour), for the schedule form.
// `minutes` is minutes after midnight; `picked` tells a change by the user.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

RowLayout {
    id: picker

    property int minutes: 0
    signal picked(int minutes)

    spacing: 4
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Backup time")

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }

    SpinBox {
        id: hours
        objectName: "timeHours"
        Layout.preferredWidth: 84
        from: 0
        to: 23
        editable: true
        wrap: true
        value: Math.floor(picker.minutes / 60)
        textFromValue: (value) => picker.twoDigits(value)
        valueFromText: (text) => parseInt(text, 10)
        Accessible.name: qsTr("Hour")
        onValueModified: picker.picked(value * 60 + minutesBox.value)
    }
    Label {
        text: ":"
        textFormat: Text.PlainText
        color: Theme.text
        Accessible.ignored: true
    }
    SpinBox {
        id: minutesBox
        objectName: "timeMinutes"
        Layout.preferredWidth: 84
        from: 0
        to: 59
        editable: true
        wrap: true
        value: picker.minutes % 60
        textFromValue: (value) => picker.twoDigits(value)
        valueFromText: (text) => parseInt(text, 10)
        Accessible.name: qsTr("Minute")
        onValueModified: picker.picked(hours.value * 60 + value)
    }
}
