// The search page over a real application model whose archive the engine
// filled from a generated mailbox: typing with the pause, the chips, paging
// to the end, selection, the HTML preview without a single network
// connection, the plain text, find, exports byte for byte, links only after
// the question, a search that could not run, tips and focus requests.
import QtQuick
import QtQuick.Controls
import QtTest
import QtWebEngine
import Tolm
import TolmTest

Item {
    id: root
    width: 1200
    height: 760

    readonly property int messageCount: 2000
    property var app: null
    property int beacon: 0

    SearchFixture { id: fixture }

    QtObject {
        id: navigation
        property bool focusSearchField: false
        property string selectionKind: "search"
        property var selected: []
        function select(kind, id) { selected.push([kind, id]) }
    }
    QtObject {
        id: sheets
        property var plans: []
        function openRestorePlan(plan) { plans = plans.concat([plan]) }
    }

    Component {
        id: pageComponent
        SearchView {
            width: root.width
            height: root.height
        }
    }
    // The main menu's find commands, as the window hands them the focus.
    Component {
        id: commandsComponent
        MainCommands {}
    }

    TestCase {
        name: "SearchView"
        when: windowShown

        function initTestCase() {
            app = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(app !== null, "the application model did not start")
            beacon = testSupport.startBeacon()
            verify(fixture.fill(app, messageCount, beacon), "the generated mail was not imported")
        }

        function makePage() {
            sheets.plans = []
            navigation.focusSearchField = false
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: app, navigation: navigation, sheets: sheets })
            verify(page !== null)
            tryCompare(page.model.results, "count", 100, 20000)
            return page
        }

        // Searches for `text` at once and waits for the results.
        function searchFor(page, text) {
            page.model.text = text
            page.model.run()
            verify(page.model.searching)
            tryCompare(page.model, "searching", false, 20000)
        }

        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function rowItem(page, index) {
            page.resultList.positionViewAtIndex(index, ListView.Contain)
            tryVerify(() => findChild(page.resultList, "resultRow" + index) !== null, 5000,
                      "row " + index + " of " + page.resultList.count + " " + page.model.failureReason)
            return findChild(page.resultList, "resultRow" + index)
        }

        function test_typing_waits_for_the_pause_then_pages_to_the_end() {
            const page = makePage()
            const count = findChild(page, "searchCount")
            compare(count.text, "More than 100 results")
            page.searchField.forceActiveFocus()
            typeText("meetin")
            wait(60)
            typeText("g")
            // Nothing is searched until the pause after the last keystroke.
            const typed = page.model.generation
            wait(100)
            compare(page.model.generation, typed)
            compare(page.model.text, "meeting")
            tryCompare(page.model, "generation", typed + 1, 2000)
            tryCompare(page.model, "searching", false, 20000)
            wait(400)
            compare(page.model.generation, typed + 1)
            verify(rowItem(page, 0).subject.indexOf("meeting") >= 0)
            // Every fifth message is a meeting: 400 of 2000, less the 36 of
            // them without a subject; four pages.
            for (let pages = 1; pages < 4; ++pages) {
                page.resultList.positionViewAtEnd()
                tryCompare(page.model, "pagesLoaded", pages + 1, 20000)
            }
            tryCompare(page.model.results, "count", 364)
            verify(!page.model.hasMore)
            compare(count.text, "364 results")
            page.resultList.positionViewAtEnd()
            wait(200)
            compare(page.model.pagesLoaded, 4)
            compare(page.model.results.count, 364)
        }

        function test_chips_filter_by_attachment_kind_and_sender() {
            const page = makePage()
            // A row is read as one; the paperclip as "Has attachments".
            for (let i = 0; i < 10; ++i) {
                const row = rowItem(page, i)
                compare(row.Accessible.name.indexOf("Has attachments") >= 0, row.hasAttachments,
                        "row " + i + ": " + row.Accessible.name)
            }
            const chip = findChild(page, "attachmentChip")
            mouseClick(chip)
            const menu = findChild(page, "attachmentMenu")
            tryCompare(menu, "opened", true)
            const before = page.model.generation
            mouseClick(menu.itemAt(2))  // PDF
            tryCompare(page.model, "attachment", "pdf")
            compare(page.model.attachmentValue, "PDF")
            tryVerify(() => page.model.generation > before && !page.model.searching, 20000)
            verify(page.model.results.count > 0)
            for (let i = 0; i < 5; ++i)
                verify(rowItem(page, i).hasAttachments, "row " + i)
            compare(rowItem(page, 0).Accessible.name.split(", ")[1], "Has attachments")

            mouseClick(findChild(page, "peopleChip"))
            const from = findChild(page, "fromPersonField")
            tryCompare(findChild(page, "peoplePopup"), "opened", true)
            from.forceActiveFocus()
            const typed = page.model.generation
            typeText("bob")
            compare(page.model.peopleValue, "from bob")
            tryVerify(() => page.model.generation > typed && !page.model.searching, 20000)
            wait(300)
            tryCompare(page.model, "searching", false, 20000)
            for (let i = 0; i < Math.min(5, page.model.results.count); ++i)
                compare(rowItem(page, i).sender, "\u2068Bob Stone\u2069")
            verify(page.model.hasFilters)
            // The account chip offers the one account.
            mouseClick(findChild(page, "accountChip"))
            const accounts = findChild(page, "accountMenu")
            tryCompare(accounts, "opened", true)
            compare(accounts.count, 2)
            compare(accounts.itemAt(1).text, "Old mail")
            accounts.close()
        }

        function test_html_preview_is_silent_and_offers_plain_text_and_find() {
            const page = makePage()
            searchFor(page, "version")
            mouseClick(rowItem(page, 0))
            compare(page.model.selectionCount, 1)
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlShown)
            verify(findChild(preview, "blockedNote").visible)
            verify(findChild(preview, "plainText").visible)
            const view = findChild(preview, "safeHtml")
            verify(view !== null)
            tryVerify(() => !view.web.loading && view.web.loadProgress === 100, 30000)
            tryCompare(preview.model, "pagesShown", 1)
            wait(1500)
            compare(testSupport.beaconHits(), 0, "the preview reached the network")

            // Find, from the main menu's commands while the message has the
            // keyboard: the bar across the top, matches counted by the engine.
            const commands = createTemporaryObject(commandsComponent, root, { appModel: app })
            commands.focusItem = Qt.binding(() => root.Window.activeFocusItem)
            view.web.forceActiveFocus()
            commands.findText.trigger()
            tryCompare(view.findBar, "visible", true)
            typeText("findme")
            tryCompare(view, "matches", 3, 10000)
            tryCompare(view, "activeMatch", 1, 10000)
            compare(view.web.y, view.findBar.height)
            // Next and previous, with the keyboard in the find field.
            commands.findNext.trigger()
            tryCompare(view, "activeMatch", 2, 10000)
            commands.findPrevious.trigger()
            tryCompare(view, "activeMatch", 1, 10000)
            keyClick(Qt.Key_Escape)
            tryCompare(view.findBar, "visible", false)
            compare(view.web.y, 0)
            // With nothing selected Use Selection has nothing to find; a word
            // selected in the message becomes what is found.
            view.web.forceActiveFocus()
            let cleared = false
            view.web.runJavaScript("getSelection().removeAllRanges(); true", WebEngineScript.ApplicationWorld,
                                   result => cleared = result)
            tryVerify(() => cleared, 10000)
            commands.useSelectionForFind.trigger()
            wait(300)
            compare(view.findBar.visible, false)
            let selected = false
            view.web.runJavaScript(
                "(function () { const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                + " for (let n = walk.nextNode(); n; n = walk.nextNode()) { const at = n.data.indexOf('findme');"
                + " if (at >= 0) { const r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + 6);"
                + " getSelection().removeAllRanges(); getSelection().addRange(r); return true } } return false })()",
                WebEngineScript.ApplicationWorld, result => selected = result)
            tryVerify(() => selected, 10000)
            commands.useSelectionForFind.trigger()
            tryCompare(view.findBar, "visible", true)
            const field = findChild(view, "findField")
            tryCompare(field, "text", "findme", 10000)
            tryCompare(view, "matches", 3, 10000)
            field.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(view.findBar, "visible", false)
            // Outside the message Find Next has nothing to act on.
            findChild(page, "searchField").forceActiveFocus()
            commands.findNext.trigger()
            compare(view.findBar.visible, false)

            testSupport.shots(page, "search-html-preview")

            // Plain text: the text in a scroll area, no note.
            mouseClick(findChild(preview, "plainText"))
            tryCompare(preview.model, "htmlShown", false)
            const plain = findChild(preview, "plainBodyText")
            verify(plain !== null)
            verify(plain.text.startsWith("plain version"), plain.text)
            verify(!findChild(preview, "blockedNote").visible)
            // Another message opens as HTML again.
            mouseClick(rowItem(page, 1))
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlShown)
            verify(!preview.model.showPlain)
            wait(1000)
            compare(testSupport.beaconHits(), 0)
        }

        function test_a_link_opens_only_after_the_question() {
            const page = makePage()
            searchFor(page, "version")
            mouseClick(rowItem(page, 0))
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            preview.model.linkActivated("https://example.com/page?x=1")
            tryCompare(preview.linkQuestion, "opened", true)
            compare(findChild(preview.linkQuestion, "linkAddress").text, "https://example.com/page?x=1")
            compare(fixture.openedLinks.length, 0)
            mouseClick(findChild(preview.linkQuestion, "cancelLink"))
            tryCompare(preview.linkQuestion, "visible", false)
            compare(fixture.openedLinks.length, 0)
            preview.model.linkActivated("https://example.com/page?x=1")
            tryCompare(preview.linkQuestion, "opened", true)
            mouseClick(findChild(preview.linkQuestion, "openLink"))
            tryCompare(fixture, "openedLinks", ["https://example.com/page?x=1"])
        }

        function test_exports_hold_the_archived_bytes() {
            const page = makePage()
            const dir = testSupport.makeTempDir()
            searchFor(page, "has:pdf")
            mouseClick(rowItem(page, 0))
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            const hit = page.model.selectedHit
            preview.exportTo(dir + "/message.eml")
            tryVerify(() => fixture.isMessage(dir + "/message.eml", hit.subject), 20000,
                      fixture.fileStart(dir + "/message.eml"))
            const attachments = preview.model.attachments
            compare(attachments.length, 2)
            compare(attachments[0].name, "\u2068Report.PDF\u2069")
            compare(attachments[0].symbol, "doc.richtext")
            compare(attachments[1].symbol, "photo")
            preview.saveAttachmentTo(attachments[0].index, dir + "/report.pdf")
            preview.saveAttachmentTo(attachments[1].index, dir + "/photo.png")
            tryVerify(() => fixture.isPdf(dir + "/report.pdf"), 20000)
            tryVerify(() => fixture.isPng(dir + "/photo.png"), 20000)
            compare(app.errorMessage, "")
        }

        function test_selection_bar_and_restore_plans() {
            const page = makePage()
            mouseClick(rowItem(page, 0))
            mouseClick(rowItem(page, 2), 5, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(page.model.selectionCount, 3)
            const bar = findChild(page, "selectionBar")
            verify(bar.visible)
            compare(findChild(page, "selectionCount").text, "3 selected")
            compare(findChild(page.preview, "previewSeveral").visible, true)
            mouseClick(findChild(page, "restoreSelected"))
            compare(sheets.plans.length, 1)
            page.model.clearSelection()
            verify(!bar.visible)
            verify(findChild(page.preview, "previewEmpty").visible)
            mouseClick(findChild(page, "restoreSelected"))
            compare(sheets.plans.length, 1)
        }

        function test_a_search_that_could_not_run_says_so() {
            const page = makePage()
            verify(fixture.breakIndex(page.model, app))
            page.model.text = "quarterly"
            tryCompare(page.model, "failed", true, 20000)
            const title = findChild(page, "placeholderTitle")
            tryCompare(title, "visible", true)
            compare(title.text, "Search couldn\u2019t run")
            verify(findChild(page, "placeholderDetail").text.indexOf("messages_fts") >= 0)
            verify(findChild(page, "searchAgain").visible)
            testSupport.shots(page, "search-failed")
        }

        function test_row_menu_restores_the_clicked_row_and_searches_its_sender() {
            const page = makePage()
            mouseClick(rowItem(page, 0))
            const row = rowItem(page, 1)
            const menu = findChild(page, "rowMenu")
            mouseClick(row, 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            const restore = menu.itemAt(4)
            compare(restore.text, "Restore\u2026")
            mouseClick(restore)
            compare(sheets.plans.length, 1)
            // The selection stays as it was.
            compare(page.model.selectionCount, 1)
            verify(page.model.isSelected(rowItem(page, 0).hitId))

            mouseClick(rowItem(page, 1), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            const sender = menu.itemAt(2)
            verify(sender.enabled)
            mouseClick(sender)
            compare(page.model.text, "")
            compare(page.model.fromPerson, "bob@example.org")
        }

        function test_a_narrow_page_puts_the_chips_on_more_lines() {
            const page = makePage()
            const chips = findChild(page, "filterChips")
            compare(chips.arrangement, 1)
            page.width = 560
            tryVerify(() => chips.arrangement >= 3)
            wait(50)
            const account = findChild(page, "accountChip")
            const people = findChild(page, "peopleChip")
            verify(people.y > account.y, "the people chip is on a line of its own")
            verify(chips.height > account.height * 2)
            testSupport.shots(page, "search-narrow")
        }

        function test_a_custom_range_is_picked_on_the_calendar() {
            const page = makePage()
            mouseClick(findChild(page, "dateChip"))
            const menu = findChild(page, "dateMenu")
            tryCompare(menu, "opened", true)
            compare(menu.itemAt(5).text, "Custom Range\u2026")
            const before = page.model.generation
            mouseClick(menu.itemAt(5))
            compare(page.model.dateRange, 4)
            verify(page.model.useDates)
            const popup = findChild(page, "customDates")
            tryCompare(popup, "opened", true)
            tryVerify(() => page.model.generation > before)
            // The longer date chip pushes the next chips along.
            const dateChip = findChild(page, "dateChip")
            waitForRendering(page)
            const next = findChild(page, "attachmentChip")
            verify(next.x >= dateChip.x + dateChip.width || next.y >= dateChip.y + dateChip.height,
                   "the date chip (%1 wide at %2) runs under the next one (at %3)".arg(dateChip.width).arg(dateChip.x).arg(next.x))

            const from = findChild(page, "fromDate")
            mouseClick(from)
            tryCompare(from.calendar, "opened", true)
            const shown = page.model.from
            const wanted = new Date(shown.getFullYear(), shown.getMonth(), 10)
            testSupport.shots(page, "search-custom-range")
            const cell = findChild(from.calendar.contentItem, "day-" + Qt.formatDate(wanted, "yyyy-MM-dd"))
            verify(cell !== null)
            mouseClick(cell)
            tryCompare(from.calendar, "visible", false)
            compare(Qt.formatDate(page.model.from, "yyyy-MM-dd"), Qt.formatDate(wanted, "yyyy-MM-dd"))
            // The picked day reads as the date chip writes it, not as a
            // numeric short date.
            compare(from.text, Qt.formatDate(wanted, "MMM d, yyyy"))
            // In Spanish the range runs desde … hasta, and the day keeps the
            // chip's style; the people popup keeps De and Para.
            testSupport.setLanguage("es")
            compare(findChild(page, "fromDateLabel").text, "Desde")
            compare(findChild(page, "untilDateLabel").text, "Hasta")
            verify(/^10 [a-z]+\.? \d{4}$/.test(from.text), from.text)
            compare(findChild(page, "fromPersonLabel").text, "De")
            testSupport.setLanguage("en")
            verify(popup.opened)
            // The until day cannot go before the from day.
            const until = findChild(page, "untilDate")
            compare(until.tooEarly(new Date(wanted.getFullYear(), wanted.getMonth(), 9)), true)
            compare(until.tooEarly(wanted), false)
            popup.close()
        }

        // A far day without a month at a time: the year chosen from the
        // list shows its months, and a day typed in the language's own order
        // (month first in English, day first in Spanish) is the range's end.
        function test_a_custom_range_day_is_typed_or_its_year_chosen_data() {
            return [{ tag: "English", language: "en", typed: "2/3/2005" },
                    { tag: "Spanish", language: "es", typed: "3/2/2005" }]
        }
        function test_a_custom_range_day_is_typed_or_its_year_chosen(data) {
            testSupport.setLanguage(data.language)
            const page = makePage()
            mouseClick(findChild(page, "dateChip"))
            const menu = findChild(page, "dateMenu")
            tryCompare(menu, "opened", true)
            mouseClick(menu.itemAt(5))
            const popup = findChild(page, "customDates")
            tryCompare(popup, "opened", true)
            const from = findChild(page, "fromDate")
            mouseClick(from)
            tryCompare(from.calendar, "opened", true)
            // The year straight from its list.
            const year = findChild(from.calendar.contentItem, "yearChoice")
            verify(year !== null, "the calendar offers its years")
            compare(year.Accessible.name, data.language === "es" ? "Año" : "Year")
            const wantedYear = year.find("2007")
            verify(wantedYear >= 0, "2007 is among " + year.model)
            year.currentIndex = wantedYear
            year.activated(wantedYear)
            const grid = findChild(from.calendar.contentItem, "monthGrid")
            compare(grid.year, 2007)
            verify(findChild(from.calendar.contentItem, "day-2007-" + String(grid.month + 1).padStart(2, "0") + "-15") !== null,
                   "the days of 2007 are shown")
            // The day typed: the field shows the chosen day in the same form.
            const field = findChild(from.calendar.contentItem, "typedDate")
            verify(field !== null)
            compare(field.Accessible.name, data.language === "es" ? "Fecha" : "Date")
            compare(field.text, SearchTexts.numericDay(page.model.from))
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            // Nonsense is refused with a word of what to type.
            for (const key of "31/31/2005")
                keyClick(key)
            keyClick(Qt.Key_Return)
            verify(from.calendar.opened, "a text that is no day keeps the calendar open")
            const hint = findChild(from.calendar.contentItem, "typedDateHint")
            verify(hint.visible)
            verify(hint.text.indexOf(SearchTexts.numericDay(new Date())) >= 0, hint.text)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const key of data.typed)
                keyClick(key)
            if (data.language === "es") {
                testSupport.shots(page, "search-custom-range-typed")
                // The pictures were taken in each language: back to this one.
                testSupport.setLanguage(data.language)
            }
            keyClick(Qt.Key_Return)
            tryCompare(from.calendar, "visible", false)
            compare(Qt.formatDate(page.model.from, "yyyy-MM-dd"), "2005-02-03")
            popup.close()
            testSupport.setLanguage("en")
        }

        // The open Order list at the smallest window, whose page ends at
        // the window's right edge: the whole list inside the window, in
        // English and in the longer Spanish.
        function test_the_open_order_list_stays_inside_the_window() {
            const window = root.Window.window
            for (const language of ["en", "es"]) {
                testSupport.setLanguage(language)
                const page = makePage()
                page.width = 980 - 230
                page.height = 640
                page.x = window.width - page.width
                waitForRendering(page)
                const picker = findChild(page, "orderPicker")
                verify(picker !== null)
                picker.popup.open()
                tryVerify(() => picker.popup.opened, 5000)
                waitForRendering(page)
                const frame = picker.popup.background
                const left = frame.mapToItem(null, 0, 0).x
                const right = frame.mapToItem(null, frame.width, 0).x
                verify(left >= 0 && right <= window.width,
                       language + ": the list runs from " + left + " to " + right + " in a window " + window.width + " wide")
                verify(picker.popup.width >= picker.width, "the list is as wide as its button")
                if (language === "es")
                    testSupport.shots(page, "search-order-list-smallest")
                picker.popup.close()
                tryVerify(() => !picker.popup.visible, 5000)
            }
            testSupport.setLanguage("en")
        }

        function test_the_split_keeps_its_limits() {
            const page = makePage()
            const handle = findChild(page, "splitHandle")
            mouseDrag(handle, 4, 200, -1000, 0)
            compare(page.model.listWidth, 300)
            compare(page.listColumnWidth, 300)
            mouseDrag(findChild(page, "splitHandle"), 4, 200, 2000, 0)
            compare(page.model.listWidth, page.width - 360)
            fuzzyCompare(page.preview.width, 360, 1.5)
            page.model.listWidth = 400
        }

        function test_no_results_and_tips_and_focus_requests() {
            const page = makePage()
            page.model.text = "zzzzqqq"
            tryCompare(findChild(page, "placeholderTitle"), "text", "No Results for \u201czzzzqqq\u201d", 20000)
            page.model.text = ""
            tryCompare(page.model.results, "count", 100, 20000)

            // The tips and the people popups close with Escape, as menus do.
            for (const [button, popup] of [["searchTipsButton", page.tipsPopup],
                                           ["peopleChip", findChild(page, "peoplePopup")]]) {
                mouseClick(findChild(page, button))
                tryCompare(popup, "opened", true)
                keyClick(Qt.Key_Escape)
                tryCompare(popup, "visible", false, 2000, button + "'s popup stays open after Escape")
            }

            mouseClick(findChild(page, "searchTipsButton"))
            tryCompare(page.tipsPopup, "opened", true)
            testSupport.shots(page.tipsPopup.contentItem, "search-tips")
            mouseClick(findChild(page.tipsPopup.contentItem, "tip12"))
            tryCompare(page.tipsPopup, "visible", false)
            compare(page.model.text, "OR ")
            tryVerify(() => page.searchField.activeFocus)
            compare(page.searchField.cursorPosition, 3)

            page.resultList.forceActiveFocus()
            navigation.focusSearchField = true
            compare(navigation.focusSearchField, false)
            tryVerify(() => page.searchField.activeFocus)
        }

        // A date range with no mail in it, nothing typed: the empty result
        // names the filters, not the spelling of a text nobody typed; typed
        // text that finds nothing still asks to check its spelling.
        function test_an_empty_result_of_the_filters_alone_names_the_filters() {
            const page = makePage()
            tryCompare(page.model.results, "count", 100, 20000)
            page.model.dateRange = 4
            page.model.useDates = true
            page.model.from = new Date(1990, 0, 1)
            page.model.until = new Date(1990, 0, 31)
            tryCompare(page.model.results, "count", 0, 20000)
            tryCompare(page.model, "searching", false, 20000)
            const title = findChild(page, "placeholderTitle")
            const detail = findChild(page, "placeholderDetail")
            tryCompare(title, "visible", true)
            compare(title.text, "No Results")
            compare(detail.text, "No messages match these filters. Change or remove one.")
            testSupport.shots(page, "search-empty-dates")
            testSupport.setLanguage("es")
            verify(detail.text.indexOf("ortograf") < 0, detail.text)
            testSupport.setLanguage("en")
            page.model.text = "zzzzqqq"
            tryCompare(title, "text", "No Results for \u201czzzzqqq\u201d", 20000)
            compare(detail.text, "Check the spelling or try a new search.")
            page.model.text = ""
            page.model.useDates = false
            page.model.dateRange = 0
        }
    }
}
