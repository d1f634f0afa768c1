import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tolm

Item {
    id: root
    width: 600
    height: 700

    Component {
        id: scrollWithBlock
        Item {
            property alias body: body
            property alias block: block
            width: 300
            height: 600
            SheetScroll {
                id: body
                width: 300
                maxHeight: 100
                Rectangle { id: block; Layout.fillWidth: true; implicitHeight: 50; color: "grey" }
            }
        }
    }

    Component {
        id: unfittedScroll
        Item {
            property alias body: body
            property alias block: block
            width: 300
            height: 240
            ColumnLayout {
                anchors.fill: parent
                SheetScroll {
                    id: body
                    fitting: false
                    maxHeight: 10
                    Rectangle { id: block; Layout.fillWidth: true; implicitHeight: 500; color: "grey" }
                }
            }
        }
    }

    Component {
        id: checklistComponent
        FolderChecklist {
            width: 400
            folders: [
                { id: 10, name: "Work", specialUse: "", included: true },
                { id: 11, name: "Work/2023", specialUse: "", included: true },
                { id: 12, name: "Work/2023/Q1", specialUse: "", included: false }
            ]
        }
    }

    Component {
        id: toggleComponent
        Item {
            property alias row: row
            width: 400
            height: 60
            ToggleRow {
                id: row
                objectName: "batteryRow"
                width: 400
                title: "Back up on battery"
                subtitle: "Also when unplugged"
            }
        }
    }

    Component {
        id: footerComponent
        Item {
            property alias field: field
            property alias cancel: cancel
            property alias save: save
            property int cancels: 0
            property int saves: 0
            width: 400
            height: 120
            ColumnLayout {
                anchors.fill: parent
                TextField { id: field; Layout.fillWidth: true }
                SheetFooter {
                    cancelButton: cancel
                    primaryButton: save
                    TolmButton { id: cancel; text: "Cancel"; onClicked: cancels++ }
                    Item { Layout.fillWidth: true }
                    TolmButton { id: save; text: "Save"; onClicked: saves++ }
                }
            }
        }
    }

    Component {
        id: evilComponent
        Column {
            id: column
            property string evil: ""
            property alias callout: callout
            property alias header: header
            property alias rich: rich
            width: 560
            IssueCallout { id: callout; width: 560; title: column.evil; detail: column.evil }
            SheetHeader { id: header; width: 560; title: column.evil; detail: column.evil }
            GroupTitle { text: column.evil }
            SectionHeader { text: column.evil }
            FieldRow { width: 560; title: column.evil }
            OptionCard { width: 560; title: column.evil; subtitle: column.evil }
            CountsStrip { width: 560; items: [{ value: 1, label: column.evil }] }
            FolderChecklist {
                width: 560
                folders: [{ id: 1, name: column.evil, included: true }, { id: 2, name: "INBOX", included: true }]
            }
            // The same text as rich text: the engine may not fetch its image.
            Text { id: rich; textFormat: Text.RichText; text: column.evil }
        }
    }

    Component {
        id: menuRowComponent
        MenuRow {
            width: 400
            title: "Frequency"
            options: [{ text: "Every hour", value: "hours:1" }, { text: "Every day", value: "daily" }]
            selection: "daily"
        }
    }

    Component {
        id: secretComponent
        Item {
            property alias row: secretRow
            width: 400
            height: 60
            FieldRow {
                id: secretRow
                width: parent.width
                title: "Password"
                secret: true
            }
        }
    }

    TextMetrics { id: metrics }

    function findAll(item, objectName, out) {
        if (item.objectName === objectName && out.indexOf(item) < 0)
            out.push(item)
        for (let i = 0; i < item.children.length; ++i)
            findAll(item.children[i], objectName, out)
        if (item.contentItem && item.contentItem !== item && item.contentItem.children !== undefined)
            findAll(item.contentItem, objectName, out)
        return out
    }

    TestCase {
        name: "Kit"
        when: windowShown

        function scrollParts(body) {
            return {
                line: findAll(body, "sheetScrollTopLine", [])[0],
                fade: findAll(body, "sheetScrollFade", [])[0]
            }
        }

        function test_sheetScrollFitsItsContentUpToMaxHeight() {
            const holder = createTemporaryObject(scrollWithBlock, root)
            const body = holder.body
            const parts = scrollParts(body)
            holder.block.implicitHeight = 50
            tryCompare(body, "height", 50)
            verify(!parts.line.visible && !parts.fade.visible)
            holder.block.visible = false
            tryCompare(body, "height", 1)
            verify(!parts.fade.visible)
            holder.block.visible = true
            holder.block.implicitHeight = 600
            tryCompare(body, "height", 100)
            verify(parts.fade.visible)
            body.flickable.contentY = 500
            verify(!parts.fade.visible)
            verify(parts.line.visible)
            body.flickable.contentY = 0
            verify(!parts.line.visible)
            verify(parts.fade.visible)
        }

        function test_sheetScrollAtExactlyOnePoint_data() {
            return [
                { tag: "overflow 1, no fade", overflow: 1, scrolled: 0, fade: false, line: false },
                { tag: "overflow 2, fade", overflow: 2, scrolled: 0, fade: true, line: false },
                { tag: "scrolled 1, no line", overflow: 40, scrolled: 1, fade: true, line: false },
                { tag: "scrolled 2, line", overflow: 40, scrolled: 2, fade: true, line: true },
                { tag: "1 left below, no fade", overflow: 40, scrolled: 39, fade: false, line: true }
            ]
        }

        function test_sheetScrollAtExactlyOnePoint(data) {
            const holder = createTemporaryObject(scrollWithBlock, root)
            const body = holder.body
            holder.block.implicitHeight = 100 + data.overflow
            tryCompare(body, "height", 100)
            tryCompare(body, "contentHeight", 100 + data.overflow)
            body.flickable.contentY = data.scrolled
            const parts = scrollParts(body)
            compare(parts.fade.visible, data.fade)
            compare(parts.line.visible, data.line)
        }

        function test_sheetScrollNotFittingTakesItsContainersHeight() {
            const holder = createTemporaryObject(unfittedScroll, root)
            tryCompare(holder.body, "height", 240)
            tryCompare(holder.body, "contentHeight", 500)
            verify(scrollParts(holder.body).fade.visible)
            holder.block.implicitHeight = 100
            tryCompare(holder.body, "contentHeight", 100)
            compare(holder.body.height, 240)
            verify(!scrollParts(holder.body).fade.visible)
        }

        function test_sheetScrollFadeLetsClicksThrough() {
            const holder = createTemporaryObject(scrollWithBlock, root)
            holder.block.implicitHeight = 600
            tryCompare(holder.body, "height", 100)
            const area = Qt.createQmlObject("import QtQuick; MouseArea { anchors.fill: parent }", holder.block)
            const spy = Qt.createQmlObject("import QtTest; SignalSpy { signalName: 'clicked' }", holder)
            spy.target = area
            waitForRendering(holder)
            mouseClick(holder.body, 150, 95)
            compare(spy.count, 1)
        }

        function test_masterCheckboxTransitions() {
            const list = createTemporaryObject(checklistComponent, root)
            const all = findAll(list, "folderChecklistAll", [])[0]
            verify(all.visible)
            compare(list.model.allState, Qt.PartiallyChecked)
            compare(all.checkState, Qt.PartiallyChecked)
            mouseClick(all)
            compare(list.model.allState, Qt.Checked)
            compare(all.checkState, Qt.Checked)
            compare(list.included, { "10": true, "11": true, "12": true })
            mouseClick(all)
            compare(list.model.allState, Qt.Unchecked)
            compare(all.checkState, Qt.Unchecked)
            compare(list.included, { "10": false, "11": false, "12": false })
            verify(list.model.leavesNothing)
            mouseClick(all)
            compare(all.checkState, Qt.Checked)
            // One row off makes it mixed; the next click turns every one on.
            list.model.setFolderIncluded(11, false)
            compare(all.checkState, Qt.PartiallyChecked)
            mouseClick(all)
            compare(all.checkState, Qt.Checked)
        }

        function test_folderRowsAndOutline() {
            const list = createTemporaryObject(checklistComponent, root)
            waitForRendering(list)
            const rows = findAll(list, "folderChecklistRow", [])
            compare(rows.length, 3)
            compare(rows.map(r => r.text), ["Work", "Work/2023", "Work/2023/Q1"])
            compare(rows.map(r => r.Layout.leftMargin), [0, 20, 40])
            compare(rows.map(r => r.checked), [true, true, false])
            // A row only switches itself; the map gets an explicit entry.
            mouseClick(rows[0])
            compare(rows.map(r => r.checked), [false, true, false])
            compare(list.included, { "10": false })
            // The map coming back from the caller redraws the rows.
            list.included = { "12": true }
            compare(rows.map(r => r.checked), [true, true, true])
        }

        function test_oneFolderHasNoMasterRow() {
            const list = createTemporaryObject(checklistComponent, root, {
                folders: [{ id: 1, name: "INBOX", included: true }]
            })
            verify(!findAll(list, "folderChecklistAll", [])[0].visible)
            compare(findAll(list, "folderChecklistRow", []).length, 1)
        }

        function test_toggleRowIsOneAccessibleSwitch() {
            const holder = createTemporaryObject(toggleComponent, root)
            waitForRendering(holder)
            const tree = testSupport.accessibleTree(holder)
            compare(tree.length, 1, JSON.stringify(tree))
            compare(tree[0].role, "CheckBox")
            compare(tree[0].name, "Back up on battery")
            compare(tree[0].checked, false)
            const spy = Qt.createQmlObject("import QtTest; SignalSpy { signalName: 'toggled' }", holder)
            spy.target = holder.row
            mouseClick(holder.row.control)
            compare(holder.row.checked, true)
            compare(spy.count, 1)
            compare(testSupport.accessibleTree(holder)[0].checked, true)
            // A click on the label flips it too, once.
            mouseClick(findChild(holder, "batteryRowLabel"))
            compare(holder.row.checked, false)
            compare(holder.row.control.checked, false)
            compare(spy.count, 2)
        }

        // Assistive technology learns a password field's name and that it
        // holds something, never what was typed.
        function test_secretFieldKeepsItsTextFromAccessibility() {
            const holder = createTemporaryObject(secretComponent, root)
            waitForRendering(holder)
            holder.row.field.forceActiveFocus()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_2)
            compare(holder.row.text, "h22")
            const tree = testSupport.accessibleTree(holder)
            const secret = tree.filter(node => node.password)
            compare(secret.length, 1, JSON.stringify(tree))
            compare(secret[0].role, "EditableText")
            compare(secret[0].name, "Password")
            compare(secret[0].value.length, 3)
            for (const node of tree) {
                verify(String(node.value).indexOf("h22") < 0, JSON.stringify(node))
                verify(String(node.text).indexOf("h22") < 0, JSON.stringify(node))
                verify(String(node.name).indexOf("h22") < 0, JSON.stringify(node))
            }
        }

        function test_footerMapsEscapeAndReturnToOneActionEach() {
            const holder = createTemporaryObject(footerComponent, root)
            holder.field.forceActiveFocus()
            waitForRendering(holder)
            keyClick(Qt.Key_Return)
            compare(holder.saves, 1)
            compare(holder.cancels, 0)
            keyClick(Qt.Key_Enter)
            compare(holder.saves, 2)
            keyClick(Qt.Key_Escape)
            compare(holder.cancels, 1)
            compare(holder.saves, 2)
            holder.save.enabled = false
            keyClick(Qt.Key_Return)
            compare(holder.saves, 2)
        }

        function test_dataShowsAsPlainTextAndFetchesNothing() {
            const port = testSupport.startBeacon()
            verify(port > 0)
            const evil = "<b>x</b><img src=http://127.0.0.1:" + port + "/beacon.png>"
            // The rich text's image is refused, and the text says so.
            testSupport.expectQmlWarning("tst_kit\\.qml:\\d+:\\d+: QML QQuickText: Unknown error")
            const column = createTemporaryObject(evilComponent, root, { evil: evil })
            waitForRendering(column)
            wait(300)
            const titles = findAll(column.callout, "issueCalloutTitle", [])
            compare(titles.length, 1)
            metrics.font = titles[0].font
            metrics.text = evil
            // Laid out as the literal characters, markup included.
            fuzzyCompare(titles[0].contentWidth, metrics.advanceWidth, 2)
            verify(column.rich.contentWidth < metrics.advanceWidth / 2)
            compare(testSupport.beaconHits(), 0)
        }
    
        // The open list names every option and ticks the chosen one.
        function test_menuRowListsItsOptions() {
            const row = createTemporaryObject(menuRowComponent, root)
            row.menu.popup.open()
            tryVerify(() => row.menu.popup.opened)
            const list = row.menu.popup.contentItem
            tryCompare(list, "count", 2)
            const texts = [], ticked = [], names = []
            for (let i = 0; i < 2; ++i) {
                const entry = list.itemAtIndex(i)
                texts.push(entry.text)
                ticked.push(entry.checked)
                names.push(entry.Accessible.name)
            }
            compare(texts, ["Every hour", "Every day"])
            compare(names, texts)
            compare(ticked, [false, true])
            row.menu.popup.close()
        }
    }
}
