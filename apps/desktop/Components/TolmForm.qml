// The form of the settings tabs: a scrolling column of grouped sections
// with the page margins. Children use Layout.fillWidth to span it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: form

    default property alias content: column.data

    // Scrolls the form so that `item` is in view.
    function reveal(item) {
        Reveal.bringIntoView(form.contentItem, item)
    }
    palette: Theme.palette
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: column
        x: Theme.sectionGap
        width: form.availableWidth - 2 * Theme.sectionGap
        spacing: Theme.sectionGap
        Item { Layout.preferredHeight: 0 }
    }
}
