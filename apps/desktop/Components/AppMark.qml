// The program's mark: the icon the desktop shows for Tolm (its launcher and
// window icon), drawn at `size`. The welcome step and About show it.
// Decorative: hidden from accessibility.
import QtQuick

Image {
    property real size: 96

    objectName: "appMark"
    source: "qrc:/tolm/icons/com.dunmarrow.tolm.svg"
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
