// The title of a section of a page.
import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.headlineSize
    font.weight: Font.DemiBold
    color: Theme.secondaryText
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
