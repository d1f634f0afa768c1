// Before the first backup: an orange note when the volume that holds
// Tolm's data has less than 5 GiB free. Reads the free space each time it
// is shown; takes no room otherwise.
import QtQuick
import Tolm

IssueCallout {
    id: note

    readonly property alias reader: reader

    visible: reader.low
    symbol: "internaldrive"
    title: qsTr("Little space left for Tolm’s data")
    detail: reader.message
    tint: Theme.orange

    LowDiskSpaceReader { id: reader }
    Component.onCompleted: reader.read()
}
