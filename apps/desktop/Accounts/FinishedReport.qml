// The outcome of a finished deletion of an account's saved backup: what
// went on this computer and, destination by destination, what happened
// there, with the copies versioning or Object Lock keeps. `view`: the
// sheet's values (finishedDetail, untouched, sinkLines).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: report

    property var view: ({})

    spacing: 18

    SheetHeader {
        objectName: "finishedHeader"
        Layout.fillWidth: true
        title: qsTr("Saved backup deleted")
        detail: report.view.finishedDetail || ""
        symbol: "checkmark"
        tint: Theme.green
    }
    Label {
        textFormat: Text.PlainText
        objectName: "finishedUntouched"
        visible: report.view.untouched === true
        text: qsTr("The copies on your destinations were not touched.")
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    InsetCard {
        visible: (report.view.sinkLines || []).length > 0
        padding: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: report.view.sinkLines || []
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: BidiText.spoken(modelData.note.length > 0 ? modelData.line + ". " + modelData.note : modelData.line)
                    Label {
                        objectName: "sinkLine_" + index
                        text: modelData.line
                        textFormat: Text.PlainText
                        color: Theme.text
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        visible: modelData.note.length > 0
                        text: modelData.note
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
