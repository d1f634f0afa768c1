// A date typed as year-month-day; a valid day, on or after `earliest` when
// that is set, is handed over through `picked`.
import QtQuick
import Tolm
import QtQuick.Controls

TextField {
    id: field

    property date date
    property var earliest
    signal picked(date day)

    text: Qt.formatDate(date, "yyyy-MM-dd")
    placeholderText: "YYYY-MM-DD"
    inputMethodHints: Qt.ImhDate
    validator: RegularExpressionValidator { regularExpression: /\d{4}-\d{2}-\d{2}/ }
    onEditingFinished: {
        const day = Date.fromLocaleString(Qt.locale("C"), text, "yyyy-MM-dd")
        if (isNaN(day.getTime()) || (earliest !== undefined && earliest !== null
                && Qt.formatDate(day, "yyyy-MM-dd") < Qt.formatDate(earliest, "yyyy-MM-dd"))) {
            text = Qt.formatDate(date, "yyyy-MM-dd")
            return
        }
        picked(day)
    }
}
