// The acknowledgements: the featured components, the WHATWG notice when the
// catalogue carries one, every component, and a licence page per row. The
// catalogue is read when the view appears; until it is there (or when it is
// missing) a progress bar shows. "Done" ends the view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: root

    readonly property alias model: catalogue
    // The entry whose licence page shows; null for the list.
    property var detail: null
    signal dismissed()

    implicitWidth: 560
    implicitHeight: 620
    palette: Theme.palette

    AcknowledgementsModel {
        id: catalogue
        Component.onCompleted: load()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- The list ---------------------------------------------------------
        ColumnLayout {
            objectName: "acknowledgementsList"
            visible: !(catalogue.loaded && root.detail !== null)
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SheetHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 24
                Layout.bottomMargin: 12
                title: qsTr("Acknowledgements")
                detail: qsTr("Tolm Doze Zidivi is built with these open-source components. Thank you to their authors.")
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

                    ProgressBar {
                        objectName: "acknowledgementsLoading"
                        visible: !catalogue.loaded
                        Layout.fillWidth: true
                        indeterminate: true
                    }

                    CardRows {
                        objectName: "featuredCard"
                        visible: catalogue.loaded
                        Layout.fillWidth: true
                        Repeater {
                            model: catalogue.featured
                            ColumnLayout {
                                required property var modelData
                                required property int index
                                // A row of the card: CardRows rounds the first and last.
                                property bool cardTop: false
                                property bool cardBottom: false
                                Layout.fillWidth: true
                                spacing: 0
                                RowDivider { visible: index > 0 }
                                ComponentRow {
                                    objectName: "featured_" + index
                                    title: modelData.title
                                    subtitle: modelData.subtitle
                                    chip: modelData.chip
                                    onOpen: root.detail = modelData
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "noticeBlock"
                        visible: catalogue.loaded && catalogue.hasNotice
                        Layout.fillWidth: true
                        spacing: 6
                        GroupTitle { text: catalogue.noticeTitle }
                        LicenceText {
                            Layout.fillWidth: true
                            text: catalogue.notice
                            padding: 14
                        }
                    }

                    ColumnLayout {
                        visible: catalogue.loaded
                        Layout.fillWidth: true
                        spacing: 6
                        GroupTitle { text: qsTr("All components") }
                        CardRows {
                            objectName: "componentsCard"
                            Layout.fillWidth: true
                            Repeater {
                                model: catalogue.components
                                ColumnLayout {
                                    required property var modelData
                                    required property int index
                                    property bool cardTop: false
                                    property bool cardBottom: false
                                    Layout.fillWidth: true
                                    spacing: 0
                                    RowDivider { visible: index > 0 }
                                    ComponentRow {
                                        objectName: "component_" + index
                                        title: modelData.title
                                        subtitle: modelData.subtitle
                                        chip: modelData.chip
                                        onOpen: root.detail = modelData
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // --- The licence page ---------------------------------------------------
        Loader {
            objectName: "licenceDetail"
            active: catalogue.loaded && root.detail !== null
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: LicenceDetail {
                model: catalogue
                group: root.detail
                onBack: root.detail = null
            }
        }

        SheetFooter {
            Layout.fillWidth: true
            primaryButton: doneButton
            Label {
                text: qsTr("The full licence texts are included with Tolm.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: doneButton
                objectName: "acknowledgementsDone"
                text: qsTr("Done")
                prominent: true
                onClicked: root.dismissed()
            }
        }
    }
}
