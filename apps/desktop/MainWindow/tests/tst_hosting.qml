import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

// Pages and sheets by file: the properties a page declares are set before
// it completes, the others are left out; a missing file shows a
// placeholder; a sheet's Escape asks its cancel(), and dismissed() ends it.
Item {
    id: root
    width: 800
    height: 600

    readonly property url standIn: Qt.resolvedUrl("data/StandInSheet.qml")
    property QtObject fakeModel: QtObject {}

    Component {
        id: hostComponent
        PageHost { anchors.fill: parent }
    }
    Component {
        id: sheetComponent
        WindowSheetPopup {}
    }

    TestCase {
        name: "Hosting"
        when: windowShown

        function test_aPageGetsWhatItDeclares() {
            const host = hostComponent.createObject(root, {
                source: root.standIn,
                properties: { appModel: root.fakeModel, navigation: root.fakeModel, accountId: 7, sinkId: 3 }
            })
            tryVerify(function () { return host.page !== null })
            compare(host.page.accountId, 7)
            compare(host.page.appModel, root.fakeModel)
            verify(host.page.appModelAtCompletion)
            compare(host.page.width, host.width)

            // Another id: a new page.
            const first = host.page
            host.properties = { appModel: root.fakeModel, accountId: 8 }
            tryVerify(function () { return host.page !== null && host.page !== first })
            compare(host.page.accountId, 8)
            host.destroy()
        }

        function test_rowsFollowTheirDataInPlace() {
            const host = hostComponent.createObject(root, {
                source: root.standIn, updateInPlace: true, properties: { accountId: 1 }
            })
            tryVerify(function () { return host.page !== null })
            const page = host.page
            host.properties = { accountId: 2, notDeclared: 3 }
            wait(20)
            compare(host.page, page)
            compare(page.accountId, 2)
            host.destroy()
        }

        function test_aMissingPageSaysSo() {
            const host = hostComponent.createObject(root, { source: "qrc:/qt/qml/Tolm/Nowhere/Missing.qml" })
            wait(50)
            compare(host.page, null)
            const placeholder = findChild(host, "pageNotAvailable")
            compare(placeholder.visible, true)
            compare(placeholder.text, "This page is not available yet.")
            host.destroy()
        }

        function test_escapeAsksTheSheetAndDismissedEndsIt() {
            const sheet = sheetComponent.createObject(root, { source: root.standIn, properties: { accountId: 4 } })
            let finished = 0
            sheet.finished.connect(function () { finished += 1 })
            sheet.open()
            tryVerify(function () { return sheet.content !== null && sheet.opened })
            compare(sheet.width, 420)
            const content = sheet.content
            keyClick(Qt.Key_Escape)
            compare(content.cancels, 1)
            verify(sheet.opened)
            // Its second cancel() dismisses it, and the sheet goes.
            let dismissals = 0
            content.dismissed.connect(function () { dismissals += 1 })
            keyClick(Qt.Key_Escape)
            compare(dismissals, 1)
            tryVerify(function () { return finished === 1 })
        }
    }
}
