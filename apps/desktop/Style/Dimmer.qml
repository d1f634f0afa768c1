// What lies over everything behind a modal sheet or confirmation.
import QtQuick
import Tolm

Rectangle {
    objectName: "sheetDimmer"
    color: Theme.dimmer
    Accessible.ignored: true
}
