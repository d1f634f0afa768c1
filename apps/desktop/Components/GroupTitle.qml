// The small title above a card or a group of controls.
import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.calloutSize
    font.weight: Font.DemiBold
    color: Theme.secondaryText
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
