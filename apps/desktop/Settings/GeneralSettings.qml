// The General tab: the theme, the background backups, software updates and
// notifications.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

TolmForm {
    id: root

    property AppModel appModel
    property SettingsModel settings
    property var updates: null

    // The notification permission is read each time the tab is shown.
    onVisibleChanged: if (visible && settings) settings.refreshNotifications()
    Component.onCompleted: if (visible && settings) settings.refreshNotifications()

    // --- Appearance ----------------------------------------------------------
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Appearance") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Theme")
                        textFormat: Text.PlainText
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    Row {
                        id: themePicker
                        objectName: "themePicker"
                        spacing: 0
                        Accessible.role: Accessible.Grouping
                        Accessible.name: qsTr("Theme")
                        Repeater {
                            model: [
                                { id: "system", text: qsTr("System") },
                                { id: "light", text: qsTr("Light") },
                                { id: "dark", text: qsTr("Dark") }
                            ]
                            TolmButton {
                                required property var modelData
                                objectName: "theme_" + modelData.id
                                text: modelData.text
                                checkable: true
                                checked: root.appModel && root.appModel.appearance === modelData.id
                                Accessible.role: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: checked
                                onClicked: {
                                    if (root.appModel)
                                        root.appModel.appearance = modelData.id
                                    checked = Qt.binding(() => root.appModel && root.appModel.appearance === modelData.id)
                                }
                            }
                        }
                    }
                }
            }
        }
        HelpText {
            text: qsTr("Only Tolm’s windows. With the system setting, Tolm follows Light or Dark in the system settings.")
        }
    }

    // --- Backups: the background-backup rows of the background page -----------
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Backups") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                BackgroundRows {
                    id: backgroundRows
                    objectName: "backgroundRows"
                    Layout.fillWidth: true
                    appModel: root.appModel
                    inCard: false
                }
            }
        }
    }

    // --- Updates -----------------------------------------------------------------
    UpdatesSection {
        objectName: "updatesSection"
        Layout.fillWidth: true
        updates: root.updates
    }

    // --- Notifications -----------------------------------------------------------
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Notifications") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    RowLabel {
                        Layout.fillWidth: true
                        title: qsTr("Tell me when something needs attention")
                        subtitle: qsTr("After 3 failed backups in a row, or a destination missing for 2 days.")
                    }
                    Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                    ColumnLayout {
                        spacing: 4
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        TolmButton {
                            id: notificationButton
                            objectName: "notificationButton"
                            Layout.alignment: Qt.AlignRight
                            readonly property bool allow: root.settings && !root.settings.notificationsAsked
                            text: allow ? qsTr("Allow Notifications…") : qsTr("Notification Settings…")
                            visible: allow || SystemSettings.canOpen(SystemSettings.Notifications)
                            onClicked: {
                                if (allow)
                                    root.settings.allowNotifications()
                                else
                                    SystemSettings.open(SystemSettings.Notifications)
                            }
                        }
                        Label {
                            objectName: "notificationCaption"
                            Layout.alignment: Qt.AlignRight
                            text: root.settings ? root.settings.notificationText : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
