// How far a restore has got: the count line (what is done, what is still
// to add), a bar (indeterminate without a fraction) and a caption. One
// element to accessibility.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InsetCard {
    id: card

    property string doneText: ""
    // A count, or undefined when there is no total.
    property var remaining: undefined
    // 0 to 1, or undefined for an indeterminate bar.
    property var fraction: undefined
    property string caption: ""

    readonly property string leftText: remaining === undefined ? ""
        : CountText.regroup(qsTr("%Ln still to add", "", remaining), remaining)

    padding: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: [doneText, leftText, caption].filter(t => t.length > 0).join("\n")

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                objectName: "progressDone"
                text: card.doneText
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Label {
                objectName: "progressLeft"
                visible: card.remaining !== undefined
                text: card.leftText
                textFormat: Text.PlainText
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            indeterminate: card.fraction === undefined
            value: card.fraction === undefined ? 0 : card.fraction
            Accessible.ignored: true
        }
        Label {
            objectName: "progressCaption"
            Layout.fillWidth: true
            text: card.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.calloutSize
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
}
