// A date shown in the current locale that opens a month calendar; the day
// chosen (on or after `earliest`, when that is set) is handed over through
// `picked`. Over the calendar a field takes the day typed in digits, in the
// language's order, and the year is chosen from a list: far years are not
// a month at a time away.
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

    // The years the list offers: from 1970 (mail older than that is rare)
    // to next year, and the shown year wherever it lies.
    function yearChoices(shown) {
        const last = Math.max(new Date().getFullYear() + 1, shown)
        const first = Math.min(1970, shown)
        const years = []
        for (let year = last; year >= first; --year)
            years.push(year)
        return years
    }
    function showMonth(month, year) {
        grid.month = month
        grid.year = year
    }
    // The typed day, when it is one and not too early: picked as a click
    // on it would.
    function isDay(day) { return day !== null && day !== undefined }
    function takeTyped(text) {
        const day = SearchTexts.typedDay(text)
        typedField.unread = !isDay(day) || tooEarly(day)
        if (typedField.unread)
            return
        calendar.close()
        picker.picked(day)
    }

    text: dayText(date)
    Accessible.onPressAction: clicked()
    onClicked: {
        showMonth(date.getMonth(), date.getFullYear())
        typedField.text = SearchTexts.numericDay(date)
        typedField.unread = false
        calendar.open()
    }

    Popup {
        id: calendar
        objectName: "calendar"
        y: picker.height + 2
        padding: 8
        // The keyboard goes to the typed day at once.
        focus: true
        palette: Theme.palette
        background: Rectangle { color: Theme.base; border.color: Theme.separator; radius: Theme.calloutRadius }

        contentItem: ColumnLayout {
            spacing: 4
            TextField {
                id: typedField
                // The text could not be read as a day (or lies too early).
                property bool unread: false
                objectName: "typedDate"
                focus: true
                Layout.fillWidth: true
                placeholderText: SearchTexts.revision >= 0 ? SearchTexts.numericDay(new Date()) : ""
                inputMethodHints: Qt.ImhDate
                Accessible.name: qsTr("Date")
                Accessible.description: hint.text
                onAccepted: picker.takeTyped(text)
                onTextEdited: unread = false
            }
            Label {
                id: hint
                objectName: "typedDateHint"
                Layout.fillWidth: true
                Layout.maximumWidth: grid.implicitWidth
                visible: typedField.unread
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                readonly property var typed: typedField.unread ? SearchTexts.typedDay(typedField.text) : null
                text: picker.isDay(typed) && picker.tooEarly(typed)
                      ? qsTr("Type a day on or after %1").arg(picker.dayText(picker.earliest))
                      //: %1 is today's date as it is typed, in digits ("12/28/2026")
                      : qsTr("Type a day such as %1").arg(typedField.placeholderText)
                font.pixelSize: Theme.captionSize
                color: Theme.red
            }
            RowLayout {
                Layout.fillWidth: true
                TolmButton {
                    objectName: "previousMonth"
                    symbol: "chevron.left"
                    display: AbstractButton.IconOnly
                    text: qsTr("Previous Month")
                    flat: true
                    onClicked: {
                        if (grid.month === 0) picker.showMonth(11, grid.year - 1)
                        else picker.showMonth(grid.month - 1, grid.year)
                    }
                }
                Label {
                    objectName: "shownMonth"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: picker.shownLocale.standaloneMonthName(grid.month, Locale.LongFormat)
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
                ComboBox {
                    id: yearChoice
                    objectName: "yearChoice"
                    readonly property var years: picker.yearChoices(grid.year)
                    model: years.map(year => String(year))
                    currentIndex: years.indexOf(grid.year)
                    Accessible.name: qsTr("Year")
                    onActivated: index => picker.showMonth(grid.month, years[index])
                }
                TolmButton {
                    objectName: "nextMonth"
                    symbol: "chevron.right"
                    display: AbstractButton.IconOnly
                    text: qsTr("Next Month")
                    flat: true
                    onClicked: {
                        if (grid.month === 11) picker.showMonth(0, grid.year + 1)
                        else picker.showMonth(grid.month + 1, grid.year)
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
