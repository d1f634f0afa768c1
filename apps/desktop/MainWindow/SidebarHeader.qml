// The header of a sidebar section ("Accounts", "Destinations").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Label {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.topMargin: 12
    Layout.bottomMargin: 2
    textFormat: Text.PlainText
    font.pixelSize: Theme.captionSize
    font.weight: Font.DemiBold
    color: Theme.secondaryText
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
