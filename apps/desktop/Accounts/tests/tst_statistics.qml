import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 900
    height: 1100

    AccountFixture { id: fixture }

    function findAll(item, objectName, out) {
        if (!item)
            return out
        if (item.objectName === objectName && out.indexOf(item) < 0)
            out.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            findAll(children[i], objectName, out)
        if (item.contentItem && item.contentItem !== item && item.contentItem.children !== undefined)
            findAll(item.contentItem, objectName, out)
        return out
    }
    function find(item, objectName) {
        const found = findAll(item, objectName, []).filter(i => i.visible !== false)
        return found.length > 0 ? found[0] : null
    }
    function prefixed(item, prefix, out) {
        if (!item)
            return out
        if (item.objectName.startsWith(prefix) && item.visible !== false && out.indexOf(item) < 0)
            out.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            prefixed(children[i], prefix, out)
        return out
    }

    // Thirty years in a card as narrow as the smallest window makes it.
    Component {
        id: manyYearsComponent
        YearsCard {
            width: 340
            view: ({ topLine: "Most in 2024: 30 messages",
                     years: Array.from({ length: 30 }, (_, i) => ({ year: String(1995 + i), label: String(1995 + i).slice(2),
                                                                  value: String(i + 1), fraction: (i + 1) / 30, top: i === 29 })) })
        }
    }
    // One run whose upload failed, with the longest result the table has.
    Component {
        id: longResultComponent
        HistoryCard {
            property string result: ""
            property string date: ""
            view: ({ historyTitle: "History", hasRuns: true, historyCaption: "Last 30 days", runLimit: 10,
                     runs: [{ id: 7, date: date, kind: "Backup", duration: "2 min", newMessages: "12,345",
                              transfer: { size: "15.5 MB", accessible: "15.5 MB", tooltip: "", sent: "15.5 MB",
                                          sentAccessible: "15.5 MB sent" },
                              destinations: [{ label: "Tolm Backup", kindSymbol: "cloud", phaseSymbol: "xmark.circle",
                                               tint: "red", tooltip: "Tolm Backup: failed", detail: "Failed" },
                                             { label: "Disk", kindSymbol: "externaldrive", phaseSymbol: "checkmark.circle",
                                               tint: "green", tooltip: "Disk: done", detail: "Done" }],
                              destinationsAccessible: "Destinations: Tolm Backup: failed, Disk: done",
                              resultText: result, resultSymbol: "exclamationmark.triangle", resultTint: "orange",
                              provenance: "" }] })
        }
    }
    Component {
        id: sectionComponent
        // On the window's colour, as on the account page.
        Rectangle {
            property alias appModel: inner.appModel
            property alias accountId: inner.accountId
            readonly property alias view: inner.view
            width: 900
            height: inner.implicitHeight + 40
            color: Theme.window
            StatisticsSection {
                id: inner
                x: 20
                y: 20
                width: 860
            }
        }
    }

    // One real application model: an account of eight years of letters
    // imported twice with uploads to a folder, and a small second account.
    property var appModel: null
    property var yearsId: -1
    property var lettersId: -1

    TestCase {
        name: "StatisticsSection"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        // A test that stops half-way leaves no other language behind.
        function cleanup() {
            testSupport.setLanguage("en")
        }

        function ensureAccounts() {
            if (root.appModel !== null)
                return
            const home = testSupport.makeTempDir()
            root.appModel = testSupport.makeAppModel(home)
            verify(root.appModel !== null, "the application model starts")
            root.yearsId = fixture.importYearsWithUpload(root.appModel, home, "Old letters", "Backup disk")
            verify(root.yearsId > 0, "the letters are imported and uploaded")
            root.lettersId = fixture.importLetters(root.appModel, home, 3, "Three letters")
            verify(root.lettersId > 0, "the second account is imported")
        }

        function loadedSection(accountId) {
            const section = createTemporaryObject(sectionComponent, root,
                                                  { appModel: root.appModel, accountId: accountId })
            tryVerify(() => section.view.loaded === true, 20000, "the statistics are read")
            waitForRendering(section)
            return section
        }

        function test_withoutModelShowsOnlyTheBusyIndicator() {
            const section = createTemporaryObject(sectionComponent, root, { accountId: 4 })
            verify(find(section, "statisticsBusy") !== null)
            verify(find(section, "totalsStrip") === null)
            wait(50)
            verify(section.view.loaded === false)
        }

        function test_totalsOfAnImportedAccount() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            verify(find(section, "statisticsBusy") === null)
            const facts = section.view.totals.map(f => f.id)
            compare(facts, ["messages", "size", "lastImport"])
            compare(find(section, "factValue_messages").text, "38")
            verify(find(section, "factValue_lastImport").text !== "Never")
            verify(find(section, "fact_deleted") === null)
        }

        function test_yearsChartShortensLabelsAfterSixYears() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            compare(find(section, "yearsTopLine").text, "Most in 2021: 10 messages")
            const labels = prefixed(section, "yearLabel_", []).map(l => l.text)
            compare(labels, ["17", "18", "19", "20", "21", "22", "23", "24"])
            const bar = find(section, "yearBar_2021")
            compare(bar.Accessible.name, "2021")
            verify(bar.Accessible.description.startsWith("10 messages, "))
            // Three letters of one year: the full year under the only bar.
            const small = loadedSection(root.lettersId)
            compare(prefixed(small, "yearLabel_", []).map(l => l.text), ["2024"])
        }

        function test_foldersAndDestinations() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            verify(prefixed(section, "folderRow_", []).length >= 1)
            verify(find(section, "foldersShowAll") === null, "no button under 9 folders")
            compare(find(section, "destinationLabel_0").text, "Backup disk")
            verify(find(section, "destinationsEmpty") === null)
            verify(find(section, "destinationLabel_0").Accessible.description.endsWith("files"))
        }

        function test_historyListsTheImportsWithWhatTheFolderReceived() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            compare(find(section, "historyTitle").text, "History")
            compare(find(section, "historyCaption").text, "Last 30 days")
            const runs = section.view.runs
            compare(runs.length, 2)
            compare(runs.map(r => r.kind), ["File import", "File import"])
            compare(runs.map(r => r.resultText), ["Completed", "Completed"])
            verify(runs[0].id > runs[1].id, "newest first")
            compare(runs[0].destinations.length, 1)
            compare(runs[0].destinations[0].label, "Backup disk")
            verify(/^Done · \d+ uploaded/.test(runs[0].destinations[0].detail), runs[0].destinations[0].detail)
            verify(runs[0].transfer.accessible.endsWith("read from the files"))

            let cell = find(section, "historyDestinations." + runs[0].id)
            verify(cell !== null)
            compare(cell.Accessible.description, "Shows what each destination received")
            verify(cell.Accessible.name.startsWith("Destinations: Backup disk: Done"))
            verify(find(section, "historyDestinationsDetail") === null)
            // The program's one disclosure mark, pointing down once unfolded.
            const mark = find(cell, "disclosure")
            verify(mark !== null, "the row folds with the disclosure mark")
            compare([mark.symbol, mark.size, mark.rotation], ["chevron.right", 10, 0])
            mouseClick(cell)
            tryVerify(() => find(section, "historyDestinationsDetail") !== null)
            compare(mark.rotation, 90)
            compare(cell.Accessible.description, "Hides what each destination received")
            compare(find(section, "destinationDetail").text, runs[0].destinations[0].detail)
            // The chip and the phase take the colour of the destination's state.
            const tint = StatusColors.of(runs[0].destinations[0].tint)
            verify(Qt.colorEqual(find(cell, "historyDestinationChip").colour, tint))
            verify(Qt.colorEqual(find(section, "destinationPhase").color, tint))
            waitForRendering(section)
            compare(testSupport.shots(section, "statistics-section").length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
            // The rows are made again in the new language; the run stays unfolded.
            cell = find(section, "historyDestinations." + runs[0].id)
            verify(find(section, "historyDestinationsDetail") !== null)
            mouseClick(cell)
            tryVerify(() => find(section, "historyDestinationsDetail") === null)
        }

        // Narrow (the smallest window) and in Spanish, whose result words
        // are longer: the result pill stands right of the destination
        // chips, never over them.
        function test_historyResultStaysClearOfTheDestinations_data() {
            // The smallest window's account page, and narrower still: the
            // columns give way and the row stays on the card.
            return [{ tag: "smallest window", width: 680, onCard: true },
                    { tag: "narrower", width: 560, onCard: true }]
        }
        function test_historyResultStaysClearOfTheDestinations(data) {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            section.children[0].width = data.width
            testSupport.setLanguage("es")
            const id = section.view.runs[0].id
            tryVerify(() => find(section, "historyDestinations." + id) !== null)
            waitForRendering(section)
            const cell = find(section, "historyDestinations." + id)
            const row = find(section, "historyRow_" + id)
            const pill = find(row, "historyResult")
            const cellRight = cell.mapToItem(row, 0, 0).x + cell.implicitWidth
            const pillLeft = pill.mapToItem(row, 0, 0).x
            verify(cellRight <= pillLeft, "the chips end at " + cellRight + ", the pill begins at " + pillLeft)
            const card = find(section, "historyTitle").parent
            const pillRight = pill.mapToItem(section, pill.width, 0).x
            if (data.onCard)
                verify(pillRight <= card.mapToItem(section, card.width, 0).x, "the pill stays on the card")
            if (data.tag === "smallest window")
                testSupport.shots(section, "statistics-section-narrow")
            testSupport.setLanguage("en")
        }

        // The longest results there are, in both languages, on the card of
        // the smallest window: every column and the whole pill end on the
        // card, and the pill shows all of its words, on more lines.
        function test_aLongResultStaysOnTheCardAndWhole_data() {
            let rows = []
            for (const language of ["en", "es"])
                for (const width of [680, 560])
                    rows.push({ tag: language + " " + width, language: language, width: width,
                                result: language === "es" ? "Guardada en este ordenador; la subida a Tolm Backup falló"
                                                          : "Saved on this computer; the upload to Tolm Backup failed",
                                date: language === "es" ? "28 dic 2026, 15:45" : "Dec 28, 2026, 3:45 PM" })
            return rows
        }
        function test_aLongResultStaysOnTheCardAndWhole(data) {
            testSupport.setLanguage(data.language)
            const card = createTemporaryObject(longResultComponent, root,
                                               { width: data.width, result: data.result, date: data.date })
            waitForRendering(card)
            const row = find(card, "historyRow_7")
            verify(row !== null)
            const right = card.mapToItem(card, card.width - card.padding, 0).x
            const pill = find(row, "historyResult")
            const cells = Array.from(row.children).filter(child => child.visible)
            for (const cell of cells) {
                const end = cell.mapToItem(card, cell.width, 0).x
                verify(end <= right + 0.5, "a cell ends at " + end + ", the card's content at " + right)
            }
            const pillRight = pill.mapToItem(card, pill.width, 0).x
            verify(pillRight <= right + 0.5, "the pill ends at " + pillRight + ", the card's content at " + right)
            const title = find(pill, "statusPillTitle")
            compare(title.text, data.result)
            verify(!title.truncated, "the pill's words are cut")
            verify(title.mapToItem(pill, title.width, title.height).x <= pill.width, "the words lie inside the pill")
            verify(title.contentWidth <= title.width + 0.5, "a line runs past the pill: " + title.contentWidth + " in " + title.width)
            verify(title.mapToItem(pill, 0, title.contentHeight).y <= pill.height, "the last line lies inside the pill")
            // The column titles end on the card too.
            const header = find(card, "historyHeader")
            for (const label of Array.from(header.children).filter(child => child.visible && child.text !== undefined)) {
                const end = label.mapToItem(card, label.width, 0).x
                verify(end <= right + 0.5, label.text + " ends at " + end)
                verify(label.contentWidth <= label.width + 0.5, label.text + " runs past its column")
            }
            testSupport.shots(card, "history-long-result-" + data.language + "-" + data.width)
            testSupport.setLanguage("en")
        }

        function test_yearLabelsNeverRunTogether() {
            const card = createTemporaryObject(manyYearsComponent, root)
            waitForRendering(card)
            const shown = prefixed(card, "yearLabel_", []).filter(label => label.opacity > 0)
                .map(label => ({ year: label.objectName, left: label.mapToItem(card, 0, 0).x, right: label.mapToItem(card, label.width, 0).x }))
                .sort((a, b) => a.left - b.left)
            verify(shown.length >= 2, "some years are labelled")
            compare(shown[shown.length - 1].year, "yearLabel_2024", "the latest year is labelled")
            for (let i = 1; i < shown.length; ++i)
                verify(shown[i - 1].right + 2 <= shown[i].left,
                       shown[i - 1].year + " ends at " + shown[i - 1].right + ", " + shown[i].year + " begins at " + shown[i].left)
        }

        function test_switchingAccountsNeverShowsTheOtherFigures() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            let seen = []
            section.viewChanged.connect(() => {
                if (section.view.loaded)
                    seen.push(section.view.totals[0].value)
            })
            section.accountId = root.lettersId
            compare(section.view.loaded, false, "the old figures go at once")
            tryVerify(() => section.view.loaded === true, 20000)
            compare(seen, ["3"])
        }

        function test_anAccountNotListedYetShowsNothingOfTheOneBefore() {
            ensureAccounts()
            const section = loadedSection(root.yearsId)
            // An account just made, which the dashboard does not list yet.
            section.accountId = root.lettersId + 1000
            compare(section.view.loaded, false, "the figures of the account before are gone")
            verify(find(section, "statisticsBusy") !== null)
            section.accountId = root.lettersId
            tryVerify(() => section.view.loaded === true, 20000)
            compare(section.view.totals[0].value, "3")
        }

        function test_anAccountWithoutRunsSaysSo() {
            ensureAccounts()
            const section = loadedSection(root.lettersId)
            // The one import of the three letters is its only run.
            compare(section.view.runs.length, 1)
            compare(section.view.runs[0].destinations.length, 0)
            verify(find(section, "historyEmpty") === null)
            verify(find(section, "destinationsEmpty") !== null)
            compare(find(section, "destinationsEmpty").text, "Nothing of this account has been uploaded yet.")
        }
    }
}
