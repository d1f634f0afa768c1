// How often an account is backed up: the frequency, the day and time for
// daily, weekly and monthly backups, optionally the two run conditions, a
// warning when backups may lie far apart, and a help line. It edits `plan`
// and saves nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: form

    property SchedulePlanModel plan
    property bool showsConditions: false

    Layout.fillWidth: true
    spacing: 12

    function indexOf(options, value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return -1
    }

    CardRows {
        CardRow {
            MenuRow {
                objectName: "frequencyRow"
                title: qsTr("Frequency")
                options: form.plan.frequencyOptions
                selection: form.plan.frequency
                onChosen: (value) => form.plan.frequency = value
            }
        }
        RowDivider { visible: form.plan.showsWhen }
        CardRow {
            objectName: "whenRow"
            visible: form.plan.showsWhen
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Label {
                    objectName: "whenLabel"
                    text: form.plan.whenLabel
                    textFormat: Text.PlainText
                    color: Theme.text
                    Accessible.ignored: true
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                // The menus sit in holders that stay in the layout (a Qt 6.4
                // row does not place an item shown while the row was hidden).
                Item {
                    implicitWidth: form.plan.showsWeekday ? weekdayMenu.implicitWidth : 0
                    implicitHeight: weekdayMenu.implicitHeight
                    ComboBox {
                        id: weekdayMenu
                        objectName: "weekdayMenu"
                        anchors.fill: parent
                        visible: form.plan.showsWeekday
                        model: form.plan.weekdayOptions
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: form.indexOf(form.plan.weekdayOptions, form.plan.weekday)
                        displayText: currentIndex < 0 ? "" : currentText
                        Accessible.name: qsTr("Day of the week")
                        onActivated: (index) => form.plan.weekday = form.plan.weekdayOptions[index].value
                    }
                }
                Item {
                    implicitWidth: form.plan.showsDay ? dayMenu.implicitWidth : 0
                    implicitHeight: dayMenu.implicitHeight
                    ComboBox {
                        id: dayMenu
                        objectName: "dayMenu"
                        anchors.fill: parent
                        visible: form.plan.showsDay
                        model: form.plan.dayOptions
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: form.indexOf(form.plan.dayOptions, form.plan.day)
                        displayText: currentIndex < 0 ? "" : currentText
                        Accessible.name: qsTr("Day of the month")
                        onActivated: (index) => form.plan.day = form.plan.dayOptions[index].value
                    }
                }
                TimePicker {
                    objectName: "timePicker"
                    minutes: form.plan.shownTime
                    onPicked: (minutes) => form.plan.time = minutes
                }
            }
        }
        RowDivider { visible: form.showsConditions }
        CardRow {
            visible: form.showsConditions
            ToggleRow {
                objectName: "onlyOnPowerSwitch"
                title: qsTr("Only when connected to power")
                checked: form.plan.onlyOnPower
                onToggled: form.plan.onlyOnPower = checked
            }
        }
        RowDivider { visible: form.showsConditions }
        CardRow {
            visible: form.showsConditions
            ToggleRow {
                objectName: "meteredSwitch"
                title: qsTr("Not on metered networks")
                subtitle: qsTr("Mobile hotspots and other networks marked as metered.")
                checked: form.plan.avoidExpensiveNetworks
                onToggled: form.plan.avoidExpensiveNetworks = checked
            }
        }
    }
    InfoCallout {
        objectName: "gapWarning"
        visible: form.plan.showsGapWarning
        symbol: "info.circle"
        tint: Theme.orange
        Label {
            Layout.fillWidth: true
            text: qsTr("Messages you receive and delete between two backups won’t be saved. Every 6 hours is a good balance for most people.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
        }
        Label {
            objectName: "gmailGapSentence"
            Layout.fillWidth: true
            visible: form.plan.showsGmailSentence
            text: qsTr("Gmail empties its Trash after 30 days, so a deleted message may be gone before the next backup.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
    }
    HelpText {
        objectName: "scheduleHelp"
        text: form.plan.helpText
    }
}
