// The account's folders with their messages and size in the archive (the
// folders not backed up marked), then the destinations that hold files of
// the account, each with a bar scaled to the largest holding. `view`: the
// statistics section's values (folders, destinations, ...).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InsetCard {
    id: card

    property var view: ({})
    property bool showAll: false
    readonly property var folders: view.folders || []
    readonly property int limit: view.folderLimit || 8
    readonly property var shown: showAll || folders.length <= limit ? folders : folders.slice(0, limit)
    readonly property var destinations: view.destinations || []

    padding: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        Label {
            textFormat: Text.PlainText
            text: qsTr("Folders")
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Label {
            textFormat: Text.PlainText
            objectName: "foldersEmpty"
            visible: card.folders.length === 0
            text: qsTr("No folders yet.")
            color: Theme.secondaryText
        }

        ColumnLayout {
            objectName: "folderList"
            visible: card.folders.length > 0
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: card.shown
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        objectName: "folderDivider"
                        visible: index > 0
                        Layout.fillWidth: true
                        implicitHeight: Theme.hairline
                        color: Theme.separator
                    }
                    RowLayout {
                        objectName: "folderRow_" + index
                        Layout.fillWidth: true
                        spacing: 16
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.included
                                         ? modelData.name + ", " + modelData.count + ", " + modelData.size
                                         : modelData.name + ", " + qsTr("not backed up")

                        SymbolIcon { symbol: modelData.symbol; size: Theme.bodySize }
                        Label {
                            objectName: "folderName"
                            text: modelData.name
                            textFormat: Text.PlainText
                            color: Theme.text
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Accessible.ignored: true
                            PlainToolTip { text: modelData.fullName }
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: modelData.included ? modelData.count : qsTr("not backed up")
                            color: modelData.included ? Theme.text : Theme.secondaryText
                            horizontalAlignment: Text.AlignRight
                            Accessible.ignored: true
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: modelData.included ? modelData.size : "—"
                            color: modelData.included ? Theme.text : Theme.secondaryText
                            horizontalAlignment: Text.AlignRight
                            Layout.minimumWidth: 64
                            Accessible.ignored: true
                        }
                    }
                }
            }

            TolmButton {
                objectName: "foldersShowAll"
                visible: card.folders.length > card.limit
                flat: true
                text: card.showAll ? qsTr("Show Fewer") : (card.view.showAllFolders || "")
                onClicked: card.showAll = !card.showAll
            }
        }

        Label {
            textFormat: Text.PlainText
            text: qsTr("On destinations")
            Layout.topMargin: 6
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            color: Theme.secondaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        GridLayout {
            objectName: "destinationList"
            visible: card.destinations.length > 0
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 12
            rowSpacing: 8

            Repeater {
                model: card.destinations
                delegate: Label {
                    required property var modelData
                    required property int index
                    objectName: "destinationLabel_" + index
                    Layout.row: index
                    Layout.column: 0
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.maximumWidth: 200
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ", " + modelData.size
                    Accessible.description: modelData.files
                    PlainToolTip { text: modelData.help }
                }
            }
            Repeater {
                model: card.destinations
                delegate: ProgressBar {
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 60
                    from: 0
                    to: 1
                    value: modelData.fraction
                    palette.highlight: Theme.secondaryText
                    Accessible.ignored: true
                }
            }
            Repeater {
                model: card.destinations
                delegate: Label {
                    textFormat: Text.PlainText
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 2
                    Layout.alignment: Qt.AlignRight
                    text: modelData.size
                    color: Theme.text
                    Accessible.ignored: true
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            visible: card.destinations.length > 0
            text: qsTr("The latest copy of each file. With versioning, the destination may keep earlier versions too.")
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "destinationsEmpty"
            visible: card.destinations.length === 0
            text: qsTr("Nothing of this account has been uploaded yet.")
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Item { Layout.fillHeight: true }
    }
}
