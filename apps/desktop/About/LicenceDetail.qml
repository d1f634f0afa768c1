// The licence page of one group of the acknowledgements: a way back, the
// group's title and credit, then per component its name, version and
// licence, its authors and each of its licence texts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: root

    property AcknowledgementsModel model
    property var group
    signal back()

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 24
        spacing: 10
        TolmButton {
            objectName: "licenceBackButton"
            text: qsTr("Acknowledgements")
            symbol: "chevron.left"
            flat: true
            onClicked: root.back()
        }
        Item { Layout.fillWidth: true }
    }
    SheetHeader {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        title: root.group ? root.group.title : ""
        detail: root.group ? root.group.subtitle : ""
    }
    SheetScroll {
        Layout.fillWidth: true
        Layout.fillHeight: true
        fitting: false

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            spacing: 18

            Repeater {
                objectName: "licenceBlocks"
                model: root.model && root.group ? root.model.blocks(root.group.names) : []
                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: modelData.heading
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: Theme.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: modelData.authors.length > 0
                        text: modelData.authors
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.calloutSize
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                    Repeater {
                        model: modelData.texts
                        ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 4
                            Label {
                                text: modelData.file
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.calloutSize
                                font.weight: Font.DemiBold
                                color: Theme.secondaryText
                            }
                            LicenceText {
                                Layout.fillWidth: true
                                text: modelData.text
                                padding: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
