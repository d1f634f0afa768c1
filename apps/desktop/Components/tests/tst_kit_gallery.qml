import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tolm

// The kit in a realistic arrangement, shot in all four looks.
Item {
    id: root
    width: 1180
    height: 900

    Pane {
        id: cards
        width: 560
        height: 900
        palette: Theme.palette
        padding: 24

        ColumnLayout {
            width: parent.width
            spacing: 14

            SectionHeader { text: "Backup" }
            GroupTitle { text: "Account" }
            CardRows {
                FieldRow { objectName: "nameRow"; title: "Name"; text: "Work mail" }
                RowDivider {}
                FieldRow { objectName: "passwordRow"; title: "Password"; secret: true; text: "hunter22"; problem: true }
                RowDivider {}
                CardRow {
                    ToggleRow {
                        objectName: "batteryRow"
                        title: "Back up on battery"
                        subtitle: "Backups also run when the computer is not plugged in."
                        checked: true
                    }
                }
                RowDivider {}
                CardRow {
                    MenuRow {
                        objectName: "scheduleRow"
                        title: "Schedule"
                        options: [{ text: "Every hour", value: 60 }, { text: "Every day", value: 1440 }]
                        selection: 60
                    }
                }
            }
            HelpText { text: "Tolm keeps a copy of every message it finds, also after the server deletes it." }
            InfoCallout {
                symbol: "info.circle"
                tint: Theme.accent
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Only on this computer. Add a destination to keep a second copy somewhere else."
                    color: Theme.text
                }
                TolmButton { objectName: "manageButton"; text: "Manage Destinations…" }
            }
            IssueCallout {
                symbol: "exclamationmark.triangle.fill"
                tint: Theme.red
                title: "Sign-in failed"
                detail: "The server refused the password. Sign in again to resume backups."
                TolmButton { objectName: "signInButton"; text: "Sign In Again…" }
            }
            OptionCard {
                symbol: "externaldrive"
                title: "This computer"
                subtitle: "Keep the backup in your home folder."
                selected: true
            }
            OptionCard {
                symbol: "cloud"
                title: "S3 storage"
                subtitle: "Any S3-compatible service."
                selected: false
            }
        }
    }

    Pane {
        id: sheet
        x: 600
        width: 560
        height: 900
        palette: Theme.palette
        padding: 0

        ColumnLayout {
            width: parent.width
            spacing: 0

            SheetHeader {
                Layout.margins: 24
                symbol: "envelope"
                title: "Edit Account"
                detail: "ana@example.org · Gmail"
            }
            SheetScroll {
                maxHeight: 520
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 24
                    spacing: 14
                    FolderChecklist {
                        provider: "gmail"
                        folders: [
                            { id: 1, name: "INBOX", specialUse: "", included: true },
                            { id: 2, name: "[Gmail]/All Mail", specialUse: "\\All", included: true },
                            { id: 3, name: "[Gmail]/Spam", specialUse: "\\Junk", included: false },
                            { id: 4, name: "Work", specialUse: "", included: true },
                            { id: 5, name: "Work/2023", specialUse: "", included: false },
                            { id: 6, name: "Work/2023/Q1", specialUse: "", included: true }
                        ]
                        counts: ({ "1": 1234, "2": 48211, "4": 310, "5": 7 })
                    }
                    CountsStrip {
                        tint: Theme.green
                        items: [
                            { value: 12840, label: "added", tint: Theme.green },
                            { value: 3, label: "skipped" },
                            { value: 0, label: "failed", tint: Theme.red }
                        ]
                    }
                    CountsStrip {
                        items: [{ value: 1234, label: "messages" }, { value: 56, label: "folders" }]
                    }
                    InsetGroup {
                        items: ["Backblaze B2", "USB disk"]
                        row: Component {
                            Label {
                                padding: 12
                                text: modelData
                                textFormat: Text.PlainText
                                color: Theme.text
                            }
                        }
                    }
                }
            }
            SheetFooter {
                id: footer
                cancelButton: cancel
                primaryButton: save
                TolmButton { id: cancel; objectName: "cancelButton"; text: "Cancel" }
                Item { Layout.fillWidth: true }
                BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: true }
                TolmButton { id: save; objectName: "saveButton"; text: "Save"; prominent: true }
            }
        }
    }

    TestCase {
        name: "KitGallery"
        when: windowShown

        function test_screenshots() {
            const paths = testSupport.shots(root, "kit-gallery")
            compare(paths.length, 4)
        }
    }
}
