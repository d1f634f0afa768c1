// The numbered marks above the three working steps of setup: done steps
// show a check mark, the current one its number on the accent colour, later
// ones a grey number. `current` is 1 (account), 2 (where to save) or 3
// (schedule).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

RowLayout {
    id: indicator

    property int current: 1
    readonly property var titles: [qsTr("Account"), qsTr("Where to save"), qsTr("Schedule")]

    spacing: 10
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Step %1 of 3").arg(GroupedNumber.string(current))

    Repeater {
        model: 3
        delegate: RowLayout {
            id: mark
            required property int index
            readonly property bool done: index + 1 < indicator.current
            readonly property bool isCurrent: index + 1 === indicator.current
            spacing: 10
            Accessible.ignored: true

            Rectangle {
                visible: mark.index > 0
                implicitWidth: 22
                implicitHeight: 1
                color: Theme.separator
            }
            RowLayout {
                spacing: 7
                Rectangle {
                    objectName: "stepMarkCircle"
                    implicitWidth: 20
                    implicitHeight: 20
                    radius: 10
                    color: mark.done || mark.isCurrent ? Theme.accent : Theme.separator
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: mark.done
                        symbol: "checkmark"
                        size: 10
                        color: Theme.accentText
                    }
                    Label {
                        anchors.centerIn: parent
                        Accessible.ignored: true
                        visible: !mark.done
                        text: GroupedNumber.string(mark.index + 1)
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: mark.isCurrent ? Theme.accentText : Theme.secondaryText
                    }
                }
                Label {
                    Accessible.ignored: true
                    text: indicator.titles[mark.index]
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.calloutSize
                    font.weight: mark.isCurrent ? Font.DemiBold : Font.Normal
                    color: mark.isCurrent ? Theme.text : Theme.secondaryText
                }
            }
        }
    }
}
