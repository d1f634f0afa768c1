import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tolm

Item {
    id: root
    width: 560
    height: 420

    Component {
        id: listComponent
        Rectangle {
            width: 520
            height: column.implicitHeight + 20
            color: Theme.window
            property alias list: progress
            property alias pill: longPill
            ColumnLayout {
                id: column
                x: 10
                y: 10
                width: 500
                DestinationProgressList {
                    id: progress
                    list: ({
                        headline: "Uploading to NAS (1,234/5,678)",
                        more: 3,
                        lines: [
                            { sinkId: 42, label: "NAS", kindSymbol: "externaldrive", status: "1,234 of 5,678 files · 1.5 MB of 3 MB",
                              symbol: "arrow.up.circle", color: "accent", uploading: true, fraction: 0.5 },
                            { sinkId: 43, label: "Backblaze", kindSymbol: "cloud", status: "Failed: the destination isn’t available",
                              symbol: "xmark.circle.fill", color: "red", uploading: false, fraction: -1 }
                        ]
                    })
                }
                RowLayout {
                    StatusPill { id: longPill; title: "Necesita atención urgente de verdad"; symbol: "exclamationmark.triangle"; colorName: "red" }
                    StatusPill { title: "Up to date"; symbol: "checkmark"; colorName: "green" }
                    StatusPill { title: "Paused"; symbol: "pause"; colorName: "secondary" }
                }
            }
        }
    }

    TestCase {
        name: "DashboardParts"
        when: windowShown

        function test_progressListAndPills() {
            const item = createTemporaryObject(listComponent, root)
            const nas = findChild(item, "destinationProgress.42")
            verify(nas)
            compare(nas.Accessible.name, "NAS: 1,234 of 5,678 files · 1.5 MB of 3 MB")
            verify(findChild(item, "destinationProgress.43"))
            compare(findChild(item, "destinationProgressMore").text, "+3 more")
            verify(findChild(item, "destinationProgressHeadline").visible)
            // A long title widens the pill instead of being cut.
            const title = findChild(item.pill, "statusPillTitle")
            verify(item.pill.width >= title.implicitWidth + 18)
            compare(item.pill.Accessible.name, "Necesita atención urgente de verdad")
            testSupport.shots(item, "dashboard-parts")

            // No live upload: no headline, the note stays.
            item.list.list = { headline: "", more: 0, lines: [] }
            verify(!findChild(item, "destinationProgressHeadline").visible)
            verify(!findChild(item, "destinationProgressMore").visible)
        }
    }
}
