import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tolm

// The program's own drawing of the controls that carry its look, read
// from the pixels on screen in both appearances: the prominent action
// filled and the focus ring apart from it, symbols in the colour of their
// text, the selected state of switches, check boxes and the segmented
// control, entries never cut, and every sheet dimming what lies behind it.
Rectangle {
    id: root
    width: 700
    height: 520
    color: Theme.window
    palette: Theme.palette

    Component {
        id: secretFields
        ColumnLayout {
            property alias row: row
            property alias framed: framed
            property alias plain: plain
            x: 20
            y: 20
            width: 300
            CardRows {
                FieldRow { id: row; objectName: "secretRow"; title: "Secret access key"; secret: true }
            }
            TextField { id: framed; objectName: "framedSecret"; Layout.fillWidth: true; echoMode: TextInput.Password; Accessible.name: "Password" }
            TextField { id: plain; objectName: "plainText"; Layout.fillWidth: true; Accessible.name: "Name" }
        }
    }
    Component {
        id: smallSpinner
        BusyIndicator { x: 20; y: 20; implicitWidth: 20; implicitHeight: 20; running: true }
    }
    Component {
        id: plainButton
        Button { text: "Plain" }
    }
    Component {
        id: buttonPair
        Item {
            property alias prominent: prominent
            property alias focused: focused
            property alias destructive: destructive
            x: 40
            y: 40
            width: 500
            height: 60
            TolmButton { id: prominent; objectName: "prominent"; x: 0; text: "Back Up Now"; prominent: true }
            TolmButton { id: focused; objectName: "focused"; x: 160; text: "Cancel" }
            TolmButton { id: destructive; objectName: "destructive"; x: 300; text: "Delete"; destructive: true }
        }
    }
    Component {
        id: iconButton
        TolmButton { x: 40; y: 40; symbol: "magnifyingglass"; display: AbstractButton.IconOnly; flat: true }
    }
    Component {
        id: squareIconButton
        // As the search field's tips button: as wide as it is tall.
        TolmButton { x: 40; y: 40; implicitWidth: implicitHeight; symbol: "questionmark.circle"; display: AbstractButton.IconOnly }
    }
    Component {
        id: iconToolButton
        ToolButton { x: 40; y: 40; icon.name: Symbols.icon("ellipsis"); display: AbstractButton.IconOnly }
    }
    Component {
        id: iconTab
        TabButton { x: 40; y: 40; width: 80; icon.name: Symbols.icon("gearshape"); display: AbstractButton.IconOnly }
    }
    Component {
        id: toggles
        Column {
            property alias on: on
            property alias off: off
            property alias ticked: ticked
            property alias unticked: unticked
            property alias segments: segments
            x: 40
            y: 40
            spacing: 12
            Switch { id: on; checked: true }
            Switch { id: off; checked: false }
            CheckBox { id: ticked; checked: true; text: "Inbox" }
            CheckBox { id: unticked; checked: false; text: "Spam" }
            SegmentedControl {
                id: segments
                objectName: "look"
                options: [{ value: "system", text: "System" }, { value: "light", text: "Light" }, { value: "dark", text: "Dark" }]
                selection: "dark"
            }
        }
    }
    Component {
        id: menuRowComponent
        MenuRow {
            x: 20
            y: 20
            width: 600
            title: "Provider"
            options: [{ text: "Amazon S3", value: "aws" }, { text: "Otro servicio compatible con S3", value: "other" },
                      { text: "Cada 12 horas", value: "12h" }]
            selection: "other"
        }
    }
    Component {
        id: smallFontBox
        ComboBox {
            x: 20
            y: 20
            font.pixelSize: 8
            model: ["Newest First", "Best Match"]
        }
    }
    Component {
        id: hiddenToolbar
        // A page made while hidden (the search page, made on its first
        // visit), shown afterwards.
        Item {
            property alias box: orderBox
            x: 20
            y: 20
            width: 600
            height: 40
            visible: false
            RowLayout {
                anchors.fill: parent
                TextField { Layout.fillWidth: true; placeholderText: "Subject, sender, text… or from:, has:attachment" }
                ComboBox { id: orderBox; model: ["Newest First", "Best Match"] }
            }
        }
    }
    Component {
        id: plainBox
        ComboBox {
            x: 20
            y: 20
            model: ["Newest First", "Best Match", "Oldest First"]
            currentIndex: 1
        }
    }
    Component {
        id: choiceMenuComponent
        Menu {
            MenuItem { text: "Any time"; checkable: true; checked: true }
            MenuItem { text: "Last 7 days"; checkable: true }
        }
    }
    Component {
        id: menuComponent
        Menu {
            MenuItem { text: "Rename…" }
            MenuItem { text: "Eliminar la copia guardada de esta cuenta…" }
        }
    }
    Component {
        id: sheetComponent
        Popup {
            modal: true
            anchors.centerIn: Overlay.overlay
            width: 400
            height: 300
            background: Rectangle { color: Theme.window }
        }
    }
    Component {
        id: smallSheetComponent
        Popup {
            modal: true
            anchors.centerIn: Overlay.overlay
            width: 200
            height: 100
            background: Rectangle { color: Theme.window }
        }
    }
    Component {
        id: dialogComponent
        Dialog {
            modal: true
            title: "Remove?"
            anchors.centerIn: Overlay.overlay
            width: 300
            standardButtons: Dialog.Cancel
        }
    }

    TestCase {
        name: "Style"
        when: windowShown

        function cleanup() {
            Theme.dark = false
        }

        function near(actual, expected, tolerance) {
            const t = tolerance === undefined ? 0.07 : tolerance
            return Math.abs(actual.r - expected.r) < t && Math.abs(actual.g - expected.g) < t
                && Math.abs(actual.b - expected.b) < t
        }
        // `colour` laid over `under` at its own opacity.
        function over(colour, under) {
            const a = colour.a
            return Qt.rgba(colour.r * a + under.r * (1 - a), colour.g * a + under.g * (1 - a),
                           colour.b * a + under.b * (1 - a), 1)
        }
        function luminance(c) {
            return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
        }
        // The colour on screen at the point (x, y) of `item`.
        function colourAt(image, item, x, y) {
            const p = item.mapToItem(root, x, y)
            return image.pixel(Math.round(p.x), Math.round(p.y))
        }
        function describe(c) {
            return "rgb(" + Math.round(c.r * 255) + ", " + Math.round(c.g * 255) + ", " + Math.round(c.b * 255) + ")"
        }

        // Every symbol name of the table draws an icon of the fallback theme:
        // a name the theme lacks would show nothing.
        function test_everySymbolOfTheTableIsInTheIconTheme() {
            const missing = []
            for (const symbol in Symbols.names) {
                const icon = createTemporaryObject(symbolImage, root, { symbol: symbol })
                if (icon.status !== Image.Ready)
                    missing.push(symbol + " → " + Symbols.names[symbol])
            }
            compare(missing, [])
        }

        // A secret longer than its field: the text area holds whole dots, so
        // the first dot shown is whole (the text is cut at the area's edge),
        // in a card row's field and in a framed one, at several widths,
        // with and without the keyboard; a secret that fits keeps the usual
        // padding, and so does ordinary text.
        function test_aPasswordFieldShowsOnlyWholeDots() {
            const secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
            const holder = createTemporaryObject(secretFields, root)
            for (const width of [181, 220, 263.5, 300, 340]) {
                holder.width = width
                for (const field of [holder.row.field, holder.framed]) {
                    field.text = secret
                    for (const focused of [false, true]) {
                        if (focused) {
                            field.forceActiveFocus()
                            field.cursorPosition = field.length
                        } else {
                            holder.forceActiveFocus()
                        }
                        waitForRendering(holder)
                        const dot = field.contentWidth / field.length
                        verify(field.contentWidth > field.width, width + ": the secret is longer than its field")
                        const first = field.positionToRectangle(0).x
                        const cut = ((-first % dot) + dot) % dot
                        verify(cut < 0.5 || cut > dot - 0.5,
                               width + (focused ? " focused" : "") + ": the first dot shown is cut " + cut + " of " + dot)
                        const last = field.positionToRectangle(field.length).x
                        verify(last <= field.width - field.padding + 0.5, "the last dot ends inside: " + last)
                    }
                    field.text = "short"
                    waitForRendering(holder)
                    compare(field.rightPadding, field.padding, "a secret that fits keeps the usual padding")
                }
            }
            holder.plain.text = secret
            waitForRendering(holder)
            compare(holder.plain.rightPadding, holder.plain.padding, "ordinary text keeps the usual padding")
            holder.width = 300
            holder.row.field.text = secret
            holder.framed.text = secret
            testSupport.shots(holder.row, "password-field-long-secret")
        }

        // A small spinner draws its ring across its whole box, not a few
        // pixels in the middle of it.
        function test_aSmallSpinnerFillsItsBox_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_aSmallSpinnerFillsItsBox(data) {
            Theme.dark = data.dark
            const spinner = createTemporaryObject(smallSpinner, root)
            tryVerify(() => spinner.contentItem.opacity === 1)
            waitForRendering(root)
            const image = grabImage(root)
            let left = spinner.width, right = -1, top = spinner.height, bottom = -1
            for (let y = 0; y < spinner.height; ++y)
                for (let x = 0; x < spinner.width; ++x)
                    if (!near(colourAt(image, spinner, x, y), Theme.window, 0.1)) {
                        left = Math.min(left, x); right = Math.max(right, x)
                        top = Math.min(top, y); bottom = Math.max(bottom, y)
                    }
            const extent = Math.min(right - left, bottom - top) + 1
            verify(extent >= 16, "the ring spans " + extent + " of " + spinner.width + " pixels")
        }

        function test_theTestsRunTheProgramsStyle() {
            const button = createTemporaryObject(plainButton, root)
            compare(button.destructive, false, "a plain Button is the program's, not Fusion's")
        }

        function test_prominentIsFilledAndFocusIsARingOutside_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_prominentIsFilledAndFocusIsARingOutside(data) {
            Theme.dark = data.dark
            const pair = createTemporaryObject(buttonPair, root)
            mouseMove(root, 5, 5)
            pair.focused.forceActiveFocus(Qt.TabFocusReason)
            verify(pair.focused.visualFocus)
            wait(50)
            const image = grabImage(root)

            const fill = colourAt(image, pair.prominent, 5, pair.prominent.height / 2)
            verify(near(fill, Theme.accent), "the prominent action is filled with the accent: " + describe(fill))
            const beside = colourAt(image, pair.prominent, -3, pair.prominent.height / 2)
            verify(near(beside, Theme.window), "and has no ring: " + describe(beside))

            const inside = colourAt(image, pair.focused, 5, pair.focused.height / 2)
            verify(near(inside, Theme.button), "the focused button keeps its own fill: " + describe(inside))
            const ring = colourAt(image, pair.focused, -3, pair.focused.height / 2)
            verify(near(ring, over(Theme.focusRing, Theme.window)), "focus is a ring outside it: " + describe(ring))
            verify(!near(ring, Theme.accent, 0.03) || !near(inside, Theme.accent), "focus never reads as prominent")

            const red = colourAt(image, pair.destructive, 5, pair.destructive.height / 2)
            verify(near(red, Theme.red), "a destructive button is drawn in the destructive colour: " + describe(red))
        }

        function test_symbolsTakeTheColourOfTheirText_data() {
            const rows = []
            for (const dark of [false, true]) {
                const look = dark ? "dark" : "light"
                rows.push({ tag: "button, " + look, component: iconButton, dark: dark, bare: true })
                rows.push({ tag: "square button, " + look, component: squareIconButton, dark: dark, bare: false })
                rows.push({ tag: "tool button, " + look, component: iconToolButton, dark: dark, bare: true })
                rows.push({ tag: "tab, " + look, component: iconTab, dark: dark })
            }
            return rows
        }
        function test_symbolsTakeTheColourOfTheirText(data) {
            Theme.dark = data.dark
            const control = createTemporaryObject(data.component, root)
            mouseMove(root, 5, 5)
            tryVerify(() => control.icon.name.length > 0)
            wait(50)
            const image = grabImage(root)
            const ink = control.palette.buttonText
            let inked = 0
            let left = control.width, right = -1, top = control.height, bottom = -1
            for (let y = 0; y < control.height; ++y)
                for (let x = 0; x < control.width; ++x)
                    if (near(colourAt(image, control, x, y), ink, 0.12)) {
                        ++inked
                        left = Math.min(left, x); right = Math.max(right, x)
                        top = Math.min(top, y); bottom = Math.max(bottom, y)
                    }
            verify(inked >= 10, "the symbol is drawn in the text colour " + describe(ink) + ": " + inked + " pixels")
            // At its full size (16), not squeezed by the button's padding.
            const extent = Math.max(right - left, bottom - top) + 1
            verify(extent >= 12, "the symbol spans " + extent + " pixels")
            // A flat button and a tool button are bare until hovered: no face, no border.
            if (data.bare === true) {
                const edge = colourAt(image, control, 1, control.height / 2)
                verify(near(edge, Theme.window, 0.02), "bare at rest: " + describe(edge))
            }
        }

        function test_selectedStateShowsInBothLooks_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_selectedStateShowsInBothLooks(data) {
            Theme.dark = data.dark
            const set = createTemporaryObject(toggles, root)
            mouseMove(root, 5, 5)
            wait(150)
            const image = grabImage(root)
            // The track on the side away from the knob.
            const trackPoint = (control) => colourAt(image, control,
                                                     control.indicator.x + (control.checked ? 5 : control.indicator.width - 5),
                                                     control.indicator.y + control.indicator.height / 2)
            verify(near(trackPoint(set.on), Theme.accent), "a switch that is on: " + describe(trackPoint(set.on)))
            const offTrack = trackPoint(set.off)
            verify(near(offTrack, Theme.switchOff), "a switch that is off: " + describe(offTrack))
            verify(Math.abs(luminance(offTrack) - luminance(Theme.window)) > 0.15,
                   "an off switch stands out from the window")

            const boxPoint = (control) => colourAt(image, control, control.indicator.x + 2,
                                                   control.indicator.y + control.indicator.height / 2)
            verify(near(boxPoint(set.ticked), Theme.accent), "a ticked check box: " + describe(boxPoint(set.ticked)))
            verify(!near(boxPoint(set.unticked), Theme.accent), "an empty check box")
            compare(set.ticked.indicator.size, 16)

            const chosen = findChild(set.segments, "look_dark")
            const other = findChild(set.segments, "look_light")
            verify(chosen.checked && !other.checked)
            const chosenFill = colourAt(image, chosen, 4, chosen.height / 2)
            verify(near(chosenFill, Theme.accent), "the chosen segment is filled: " + describe(chosenFill))
            verify(!near(colourAt(image, other, 4, other.height / 2), Theme.accent), "the others are not")
        }

        function test_segmentedControlAsksItsCallerAndAnnounces() {
            const set = createTemporaryObject(toggles, root)
            const spy = createTemporaryObject(signalSpy, root, { target: set.segments, signalName: "chosen" })
            mouseClick(findChild(set.segments, "look_light"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "light")
            verify(findChild(set.segments, "look_dark").checked, "the caller moves the choice")
            mouseClick(findChild(set.segments, "look_dark"))
            compare(spy.count, 1, "the chosen segment asks nothing")
            const light = findChild(set.segments, "look_light")
            compare(light.Accessible.role, Accessible.RadioButton)
            compare(light.Accessible.name, "Light")
        }

        function test_popUpButtonsAndMenusAreAsWideAsTheirLongestEntry() {
            const row = createTemporaryObject(menuRowComponent, root)
            const box = row.menu
            tryVerify(() => box.contentItem.contentWidth > 0)
            verify(box.contentItem.contentWidth <= box.contentItem.width,
                   "the closed button shows its whole entry: " + box.contentItem.contentWidth + " in " + box.contentItem.width)
            verify(box.width <= 300, "and is at most 300 wide")
            box.popup.open()
            tryVerify(() => box.popup.opened)
            const list = box.popup.contentItem
            tryCompare(list, "count", 3)
            for (let i = 0; i < 3; ++i) {
                const entry = list.itemAtIndex(i)
                verify(!entry.contentItem.truncated, "the entry “" + entry.text + "” is whole")
            }
            box.popup.close()

            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 10, 10)
            tryVerify(() => menu.opened)
            for (let i = 0; i < menu.count; ++i)
                verify(menu.itemAt(i).width >= menu.itemAt(i).implicitWidth, "menu entry " + i + " is whole")
            menu.close()
        }

        // Pixels of `item`'s check indicator on screen that differ from the
        // entry's own fill (the row colour at its far end).
        function inkedInIndicator(image, entry) {
            const mark = entry.indicator
            const fill = colourAt(image, entry, entry.width - 3, entry.height / 2)
            let inked = 0
            for (let y = 0; y < mark.height; ++y)
                for (let x = 0; x < mark.width; ++x)
                    if (!near(colourAt(image, mark, x, y), fill, 0.1))
                        ++inked
            return inked
        }
        // The chosen entry of a pop-up button's list and of a menu carries the
        // program's plain check mark; the others show nothing there (no box),
        // and no entry is filled with the accent like a check box.
        function test_popUpListsAndMenusCheckTheChosenEntryWithoutBoxes_data() {
            const rows = []
            for (const dark of [false, true]) {
                const look = dark ? "dark" : "light"
                rows.push({ tag: "pop-up button, " + look, dark: dark, kind: "box" })
                rows.push({ tag: "menu row, " + look, dark: dark, kind: "row" })
                rows.push({ tag: "menu, " + look, dark: dark, kind: "menu" })
            }
            return rows
        }
        function test_popUpListsAndMenusCheckTheChosenEntryWithoutBoxes(data) {
            Theme.dark = data.dark
            let entries = []
            let chosen = 0
            let popup = null
            if (data.kind === "menu") {
                popup = createTemporaryObject(choiceMenuComponent, root)
                popup.popup(root, 10, 10)
                tryVerify(() => popup.opened)
                entries = [popup.itemAt(0), popup.itemAt(1)]
            } else {
                const box = data.kind === "box" ? createTemporaryObject(plainBox, root)
                                                : createTemporaryObject(menuRowComponent, root).menu
                chosen = box.currentIndex
                popup = box.popup
                popup.open()
                tryVerify(() => popup.opened)
                const list = popup.contentItem
                tryCompare(list, "count", box.count)
                for (let i = 0; i < box.count; ++i)
                    entries.push(list.itemAtIndex(i))
            }
            mouseMove(root, root.width - 2, root.height - 2)
            wait(50)
            const image = grabImage(root)
            testSupport.shot(root, "style-" + data.kind + "-list-" + (data.dark ? "dark" : "light"))
            for (let i = 0; i < entries.length; ++i) {
                const entry = entries[i]
                compare(entry.indicator.objectName, "menuCheck", "entry " + i + " has the program's check mark")
                const inked = inkedInIndicator(image, entry)
                if (i === chosen) {
                    verify(entry.checked, "the chosen entry is checked")
                    verify(inked >= 6, "the chosen entry shows its check: " + inked + " pixels")
                    const middle = colourAt(image, entry.indicator, 2, entry.indicator.height / 2)
                    verify(!near(middle, Theme.accent), "not a filled box: " + describe(middle))
                } else {
                    verify(!entry.checked, "entry " + i + " is not checked")
                    compare(inked, 0, "entry " + i + " draws nothing where the check goes (no empty box)")
                }
            }
            popup.close()
        }

        // The font a page is given once it is made (the window's) still
        // shows the widest entry whole.
        function test_popUpButtonMeasuresItsEntriesInItsFont() {
            const box = createTemporaryObject(smallFontBox, root)
            tryVerify(() => box.contentItem.contentWidth > 0)
            box.font.pixelSize = 20
            tryVerify(() => box.contentItem.contentWidth > 80)
            verify(box.contentItem.contentWidth <= box.contentItem.width,
                   "the entry is whole: " + box.contentItem.contentWidth + " in " + box.contentItem.width)
        }

        function test_popUpButtonMadeWhileHiddenShowsItsEntryWhole() {
            const bar = createTemporaryObject(hiddenToolbar, root)
            const box = bar.box
            const hiddenWidth = box.implicitWidth
            bar.visible = true
            tryVerify(() => box.contentItem.contentWidth > 0)
            compare(box.implicitWidth, hiddenWidth, "hidden and shown, the button asks for one width")
            compare(box.width, box.implicitWidth, "the layout gives the button its whole width")
            verify(box.contentItem.contentWidth <= box.contentItem.width,
                   "the entry is whole: " + box.contentItem.contentWidth + " in " + box.contentItem.width)
        }

        function test_everySheetDimsWhatLiesBehindIt_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_everySheetDimsWhatLiesBehindIt(data) {
            Theme.dark = data.dark
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.open()
            tryVerify(() => sheet.opened)
            let image = grabImage(root)
            const behind = image.pixel(5, 5)
            verify(near(behind, over(Theme.dimmer, Theme.window)), "the window behind a sheet is dimmed: " + describe(behind))

            // A sheet on a sheet dims the first one too: its edges do not show through.
            const upper = createTemporaryObject(smallSheetComponent, root)
            upper.open()
            tryVerify(() => upper.opened)
            image = grabImage(root)
            const lowerSheet = colourAt(image, sheet.contentItem, 10, 10)
            verify(near(lowerSheet, over(Theme.dimmer, Theme.window)), "the sheet below is dimmed: " + describe(lowerSheet))
            const upperSheet = colourAt(image, upper.contentItem, 10, 10)
            verify(near(upperSheet, Theme.window), "the sheet on top is not: " + describe(upperSheet))
            upper.close()
            sheet.close()
            tryVerify(() => !sheet.visible)

            const dialog = createTemporaryObject(dialogComponent, root)
            dialog.open()
            tryVerify(() => dialog.opened)
            image = grabImage(root)
            verify(near(image.pixel(5, 5), over(Theme.dimmer, Theme.window)), "a confirmation dims the window too")
            dialog.close()
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
    Component {
        id: symbolImage
        SymbolIcon {}
    }
}
