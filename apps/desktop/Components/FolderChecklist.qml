// The card in which the user picks the folders of a mail account to back
// up: an "All Folders" checkbox (on, off or mixed) when there are two or
// more folders, then the folders as an indented outline of checkboxes with
// the kind's symbol, name, note and message count. The pending choice is
// `included` (folder id as text → inclusion); folders it does not mention
// keep their own flag. Bind `included` to the caller's map and read it back
// on includedChanged.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

CardRows {
    id: checklist

    // Each folder as {id, name, specialUse, included}.
    property alias folders: outline.folders
    property alias included: outline.included
    property alias provider: outline.provider
    // Folder id (as text) to message count.
    property alias counts: outline.counts
    readonly property alias model: outline
    // Past this height the folder rows scroll inside the card.
    property real maxListHeight: Number.POSITIVE_INFINITY

    Accessible.role: Accessible.List
    Accessible.name: qsTr("Folders")

    FolderChecklistModel { id: outline }

    CardRow {
        visible: outline.showsAll
        CheckBox {
            id: all
            objectName: "folderChecklistAll"
            Layout.fillWidth: true
            tristate: true
            spacing: 10
            checkState: outline.allState
            nextCheckState: function() {
                outline.toggleAll()
                return outline.allState
            }
            onClicked: checkState = Qt.binding(() => outline.allState)
            text: qsTr("All Folders")
            Accessible.name: text
            contentItem: RowLayout {
                spacing: 12
                SymbolIcon {
                    Layout.leftMargin: all.indicator.width + all.spacing
                    Layout.preferredWidth: 24
                    symbol: "checklist"
                    size: Theme.title3Size
                }
                Label {
                    Accessible.ignored: true
                    Layout.fillWidth: true
                    text: all.text
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
            }
            PlainToolTip {
                text: outline.allState === Qt.Checked ? qsTr("Leave every folder out") : qsTr("Back up every folder")
            }
        }
    }
    Rectangle {
        visible: outline.showsAll
        Layout.fillWidth: true
        implicitHeight: Theme.hairline
        color: Theme.separator
    }
    ListView {
        id: list
        objectName: "folderChecklistRows"
        Layout.fillWidth: true
        implicitHeight: Math.min(contentHeight, checklist.maxListHeight)
        interactive: contentHeight > height
        clip: true
        model: outline
        Accessible.ignored: true
        delegate: ColumnLayout {
            id: entry
            required property int index
            required property var folderId
            required property string name
            required property string title
            required property bool special
            required property int indent
            required property string symbol
            required property string note
            required property string countText
            required property bool included
            width: list.width
            spacing: 0
            RowDivider { visible: entry.index > 0 }
            CardRow {
                CheckBox {
                    id: box
                    objectName: "folderChecklistRow"
                    Layout.fillWidth: true
                    Layout.leftMargin: entry.indent
                    checked: entry.included
                    spacing: 10
                    onToggled: {
                        outline.setFolderIncluded(entry.folderId, checked)
                        checked = Qt.binding(() => entry.included)
                    }
                    text: entry.special ? entry.title : entry.name
                    Accessible.name: text
                    contentItem: RowLayout {
                        spacing: 12
                        SymbolIcon {
                            Layout.leftMargin: box.indicator.width + box.spacing
                            Layout.preferredWidth: 24
                            symbol: entry.symbol
                            size: Theme.title3Size
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Accessible.ignored: true
                                Layout.fillWidth: true
                                text: entry.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.text
                            }
                            Label {
                                Accessible.ignored: true
                                Layout.fillWidth: true
                                visible: entry.note.length > 0
                                text: entry.note
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.calloutSize
                                color: Theme.secondaryText
                            }
                        }
                        Label {
                            Accessible.ignored: true
                            visible: entry.countText.length > 0
                            text: entry.countText
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                        }
                    }
                    PlainToolTip { text: entry.name }
                }
            }
        }
    }
}
