// An account's status pill: symbol and title in the pill's colour on the
// same colour at 0.12, in a capsule; read as its title alone. `tint` is a
// colour name of the account views ("secondary", "accent", "green",
// "orange", "red").
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: pill

    property string title: ""
    property string symbol: ""
    property string tint: "secondary"
    readonly property color colour: AccountColours.of(tint)

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.tint(colour, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            symbol: pill.symbol
            size: Theme.captionSize
            color: pill.colour
            Accessible.ignored: true
        }
        Label {
            objectName: "accountPillTitle"
            text: pill.title
            textFormat: Text.PlainText
            color: pill.colour
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }
}
