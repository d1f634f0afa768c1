// A date shown in the current locale that opens a month calendar; the day
// chosen (on or after `earliest`, when that is set) is handed over through
// `picked`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Button {
    id: picker

    property date date
    property var earliest
    signal picked(date day)
    readonly property alias calendar: calendar

    // The current language's locale; made again when the language changes.
    readonly property var shownLocale: SearchTexts.revision >= 0 ? Qt.locale() : Qt.locale()

    // In the date chip's own style ("Dec 19, 2025").
    function dayText(day) { return SearchTexts.revision >= 0 ? SearchTexts.rangeDay(day) : "" }
    function tooEarly(day) {
        return earliest !== undefined && earliest !== null
               && Qt.formatDate(day, "yyyy-MM-dd") < Qt.formatDate(earliest, "yyyy-MM-dd")
    }

    text: dayText(date)
    Accessible.onPressAction: clicked()
    onClicked: {
        grid.month = date.getMonth()
        grid.year = date.getFullYear()
        calendar.open()
    }

    Popup {
        id: calendar
        objectName: "calendar"
        y: picker.height + 2
        padding: 8
        palette: Theme.palette
        background: Rectangle { color: Theme.base; border.color: Theme.separator; radius: Theme.calloutRadius }

        contentItem: ColumnLayout {
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                TolmButton {
                    objectName: "previousMonth"
                    symbol: "chevron.left"
                    display: AbstractButton.IconOnly
                    text: qsTr("Previous Month")
                    flat: true
                    onClicked: {
                        if (grid.month === 0) { grid.month = 11; grid.year -= 1 } else grid.month -= 1
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: new Date(grid.year, grid.month, 1).toLocaleDateString(picker.shownLocale, "MMMM yyyy")
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
                TolmButton {
                    objectName: "nextMonth"
                    symbol: "chevron.right"
                    display: AbstractButton.IconOnly
                    text: qsTr("Next Month")
                    flat: true
                    onClicked: {
                        if (grid.month === 11) { grid.month = 0; grid.year += 1 } else grid.month += 1
                    }
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                delegate: Text {
                    textFormat: Text.PlainText
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }
            MonthGrid {
                id: grid
                objectName: "monthGrid"
                Layout.fillWidth: true
                implicitWidth: 7 * 30
                locale: picker.shownLocale
                delegate: Rectangle {
                    id: cell
                    required property var model
                    readonly property bool chosen: Qt.formatDate(model.date, "yyyy-MM-dd") === Qt.formatDate(picker.date, "yyyy-MM-dd")
                    readonly property bool allowed: !picker.tooEarly(model.date)
                    objectName: "day-" + Qt.formatDate(model.date, "yyyy-MM-dd")
                    implicitWidth: 28
                    implicitHeight: 24
                    radius: 4
                    color: chosen ? Theme.accent : "transparent"
                    opacity: model.month === grid.month ? 1 : 0.4
                    Accessible.role: Accessible.Button
                    Accessible.name: model.date.toLocaleDateString(picker.shownLocale, Locale.LongFormat)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: cell.model.day
                        color: cell.chosen ? Theme.accentText : cell.allowed ? Theme.text : Theme.secondaryText
                    }
                }
                onClicked: day => {
                    if (picker.tooEarly(day))
                        return
                    calendar.close()
                    picker.picked(day)
                }
            }
        }
    }
}
