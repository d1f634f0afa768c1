// The preview over the messages that tried to break it (HostileMail), in
// the search page over a real application model whose engine imported
// them: a 10,000-character subject with 500 attachments, names that reverse
// themselves, a hidden sender, NUL bytes, HTML around the sanitizer and
// nearly 4 MiB of HTML with a run of blanks. The window keeps answering
// while a big message is made safe (the longest pause of its event loop is
// reported), the header scrolls, the attachments are made as they come into
// sight, and HTML that cannot be made safe shows the message's text.
import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 1200
    height: 760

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
        function openRestorePlan(plan) {}
    }

    Component {
        id: pageComponent
        SearchView {
            width: root.width
            height: root.height
        }
    }

    // The event loop's heartbeat: the longest time between two ticks.
    Timer {
        id: heartbeat
        property double last: 0
        property double longest: 0
        interval: 5
        repeat: true
        onTriggered: {
            const now = Date.now()
            if (last > 0)
                longest = Math.max(longest, now - last)
            last = now
        }
        function restart() { last = 0; longest = 0; start() }
    }

    TestCase {
        name: "MessagePreview"
        when: windowShown

        function initTestCase() {
            app = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(app !== null, "the application model did not start")
            beacon = testSupport.startBeacon()
            verify(fixture.fillHostile(app, beacon), "the hostile mail was not imported")
        }

        function cleanup() {
            fixture.refuseHtml(false)
            fixture.assistiveTechnology(false)
            testSupport.setLanguage("en")
        }

        // The page with the one message whose subject holds `word` selected.
        function openMessage(word) {
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: app, navigation: navigation, sheets: sheets })
            verify(page !== null)
            page.model.text = word
            page.model.run()
            tryCompare(page.model, "searching", false, 20000)
            compare(page.model.results.count, 1, word)
            page.resultList.positionViewAtIndex(0, ListView.Contain)
            tryVerify(() => findChild(page.resultList, "resultRow0") !== null, 5000)
            mouseClick(findChild(page.resultList, "resultRow0"))
            return page
        }

        function test_long_subject_and_many_attachments_scroll_and_build_lazily() {
            const page = openMessage("zlongsubject")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            compare(preview.model.attachments.length, 500)
            const header = findChild(preview, "previewHeader")
            const message = findChild(preview, "previewMessage")
            // The subject scrolls within five lines, the header within half
            // of the column.
            const subject = findChild(preview, "subjectScroll")
            verify(subject.height < findChild(preview, "previewSubject").implicitHeight)
            verify(header.height <= message.height / 2 + 1, header.height + " of " + message.height)
            // The rows under the subject are in sight without scrolling.
            // Its accessible name is the plain text, without the isolates.
            const rows = testSupport.accessibleTree(header).filter(e => e.name.startsWith("From "))
            compare(rows.length, 1)
            compare(rows[0].name, "From Evil <bob@example.org>")
            const fromRow = findChild(preview, "fromRow")
            verify(fromRow.mapToItem(header, 0, fromRow.height).y <= header.height)
            const grid = findChild(preview, "attachments")
            compare(grid.count, 500)
            verify(grid.height < grid.contentHeight)
            // Only the chips in sight (and the view's cache) exist.
            let made = 0
            for (let i = 0; i < 500; ++i)
                if (findChild(grid, "attachmentChip" + i) !== null)
                    ++made
            verify(made > 0 && made < 100, made + " chips made")
            testSupport.shots(page, "preview-long-subject")
            // Every row of the header and the last attachment can be reached.
            const flick = header.contentItem
            flick.contentY = flick.contentHeight - flick.height
            wait(50)
            grid.positionViewAtEnd()
            tryVerify(() => findChild(grid, "attachmentChip499") !== null, 5000)
            testSupport.shots(page, "preview-long-subject-end")
        }

        function test_names_cannot_reverse_what_stands_after_them() {
            const page = openMessage("zlongsubject")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            const report = preview.model.attachments[0]
            compare(report.name, "\u2068reportfdp.exe\u2069")
            compare(report.fileName, "reportfdp.exe")
            compare(report.symbol, "doc")
            compare(report.pdf, false)
            const listed = testSupport.accessibleTree(page.resultList).filter(e => e.role === "ListItem")
            compare(listed.length, 1)
            verify(listed[0].name.indexOf(", zlongsubject a very long") > 0, JSON.stringify(listed))
        }

        function test_names_and_addresses_hold_no_direction_control() {
            // Drawn texts keep their own isolates (and the header's
            // paragraph mark); what is spoken keeps no control at all.
            const overrides = /[\u202A-\u202E\u2066\u2067]/
            const controls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/
            const cases = [
                // "Evil<RLO>": the override would reach the address after it.
                { word: "zlongsubject", sender: "Evil", from: "\u2068Evil\u2069 <\u2068bob@example.org\u2069>",
                  to: "\u2068me@example.net\u2069", cc: "", spokenFrom: "From Evil <bob@example.org>" },
                // Encoded names that would read "bank.com" and "Support".
                { word: "zreversednames", sender: "moc.knab",
                  from: "\u2068moc.knab\u2069 <\u2068x@evil.example\u2069>",
                  to: "\u2068troppuS\u2069 <\u2068help@evil.example\u2069>",
                  cc: "\u2068troppuS\u2069 <\u2068desk@evil.example\u2069>",
                  spokenFrom: "From moc.knab <x@evil.example>" },
            ]
            for (const c of cases) {
                const page = openMessage(c.word)
                const preview = page.preview
                tryCompare(preview.model, "state", "message", 20000)
                compare(findChild(page.resultList, "resultRow0").sender, "\u2068" + c.sender + "\u2069", c.word)
                compare(preview.model.from, c.from, c.word)
                compare(preview.model.to, c.to, c.word)
                compare(preview.model.cc, c.cc, c.word)
                // What the row and the header draw holds nothing that
                // reorders; what they tell assistive technology neither.
                const row = findChild(page.resultList, "resultRow0")
                verify(!overrides.test(findChild(row, "sender").text), findChild(row, "sender").text)
                for (const name of ["fromRow", "toRow", "ccRow"]) {
                    const shown = findChild(preview, name)
                    if (shown !== null)
                        verify(!overrides.test(shown.text), name + ": " + shown.text)
                }
                const listed = testSupport.accessibleTree(page.resultList).filter(e => e.role === "ListItem")
                compare(listed.length, 1)
                verify(listed[0].name.startsWith(c.sender + ", "), JSON.stringify(listed))
                const header = testSupport.accessibleTree(findChild(preview, "previewHeader"))
                verify(header.some(e => e.name === c.spokenFrom), JSON.stringify(header))
                const withControl = listed.concat(header).filter(e => controls.test(e.name))
                compare(withControl.map(e => e.name), [], c.word)
                if (c.word === "zreversednames")
                    testSupport.shots(page, "preview-reversed-names")
            }
        }

        function test_right_to_left_names_keep_to_their_own_part() {
            const page = openMessage("zrighttoleft")
            const row = findChild(page.resultList, "resultRow0")
            const hebrew = "דניאל כהן-לוי מהמשרד הראשי בירושלים ומחלקת הכספים והחשבונות"
            compare(row.sender, "\u2068" + hebrew + "\u2069")
            // Isolated, the Hebrew name starts at the row's leading edge as
            // any other name does, is cut inside its own part and ends
            // before the date column.
            const sender = findChild(row, "sender")
            const date = findChild(row, "date")
            compare(sender.effectiveHorizontalAlignment, Text.AlignLeft)
            verify(sender.truncated)
            verify(sender.mapToItem(row, sender.width, 0).x <= date.mapToItem(row, 0, 0).x)
            verify(date.text.length > 0)
            // Each name and address of the Cc line in its own isolate, so
            // none takes the others round.
            tryCompare(page.preview.model, "state", "message", 20000)
            compare(page.preview.model.from, "\u2068" + hebrew + "\u2069 <\u2068dan@example.org\u2069>")
            compare(page.preview.model.cc,
                    "\u2068נועה ברק\u2069 <\u2068noa@example.org\u2069>, "
                    + "\u2068فاطمة الزهراء\u2069 <\u2068fatima@example.org\u2069>, \u2068an.nguyen@example.org\u2069")
            // The lines run left to right as the interface does, though
            // their first name is Hebrew (else the entries read in reverse),
            // and say their words without the marks.
            for (const name of ["fromRow", "ccRow", "previewSubject"])
                compare(findChild(page.preview, name).effectiveHorizontalAlignment, TextEdit.AlignLeft, name)
            const cc = testSupport.accessibleTree(page.preview).filter(e => e.name.startsWith("Cc "))
            compare(cc.length, 1)
            compare(cc[0].name, "Cc נועה ברק <noa@example.org>, فاطمة الزهراء <fatima@example.org>, an.nguyen@example.org")
            testSupport.shots(page, "search-right-to-left")
        }

        function test_subjects_and_attachment_names_cannot_reorder_themselves() {
            const page = openMessage("zformatonly")
            const preview = page.preview
            const shown = "invoice gnp.exe and more zformatonly"
            // The row and the heading without the overrides and the mark,
            // each isolated as a whole.
            const row = findChild(page.resultList, "resultRow0")
            compare(row.subject, "\u2068" + shown + "\u2069")
            const listed = testSupport.accessibleTree(page.resultList).filter(e => e.role === "ListItem")
            compare(listed.length, 1)
            verify(listed[0].name.indexOf(", " + shown + ",") > 0, JSON.stringify(listed))
            tryCompare(preview.model, "state", "message", 20000)
            compare(preview.model.subject, "\u2068" + shown + "\u2069")
            const headings = testSupport.accessibleTree(findChild(preview, "previewHeader"))
                .filter(e => e.role === "Heading")
            compare(headings.length, 1)
            compare(headings[0].name, shown)
            // Names made only of format characters show the content type, on
            // the chip and in its button's name, as a missing name does.
            const wanted = ["application/pdf", "image/png"]
            compare(preview.model.attachments.map(a => a.name), wanted.map(type => "\u2068" + type + "\u2069"))
            for (let i = 0; i < wanted.length; ++i) {
                const chip = findChild(preview, "attachmentChip" + i)
                verify(chip !== null)
                const buttons = testSupport.accessibleTree(chip).filter(e => e.role === "Button")
                compare(buttons.map(e => e.name), ["Save " + wanted[i]])
            }
            testSupport.shots(page, "preview-format-characters")
        }

        function test_an_image_too_large_to_show_is_named_in_the_notes() {
            const page = openMessage("zbigimage")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlShown)
            verify(preview.model.attachments.some(a => a.name === "\u2068image/png\u2069"),
                   JSON.stringify(preview.model.attachments.map(a => a.name)))
            const note = findChild(preview, "imageLeftOutNote")
            verify(note.visible)
            const read = testSupport.accessibleTree(findChild(preview, "previewHeader"))
            verify(read.some(e => e.name === "An image is too large to show here. It is among the attachments."),
                   JSON.stringify(read))
            tryCompare(preview.model, "pagesShown", 1, 30000)
            testSupport.shots(page, "preview-image-too-large")
            // Another HTML message says nothing of the kind.
            page.model.text = "zbypass"
            page.model.run()
            tryCompare(page.model, "searching", false, 20000)
            mouseClick(findChild(page.resultList, "resultRow0"))
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlShown)
            verify(!note.visible)
        }

        function test_hidden_senders_and_nul_subjects_show_what_can_be_read() {
            let page = openMessage("zquotedname")
            compare(findChild(page.resultList, "resultRow0").sender, "\u2068<boss@bank.example>\u2069")
            tryCompare(page.preview.model, "state", "message", 20000)
            compare(page.preview.model.from,
                    "\u2068\"<boss@bank.example>\"\u2069 <\u2068mallory@evil.example\u2069>")
            page.destroy()
            page = openMessage("zsubjectnul")
            const row = findChild(page.resultList, "resultRow0")
            compare(row.sender, "\u2068An n\u2069")
            compare(row.subject, "\u2068Hel lo zsubjectnul\u2069")
            tryCompare(page.preview.model, "state", "message", 20000)
            compare(page.preview.model.from, "\u2068An n\u2069 <\u2068ann@example.org\u2069>")
        }

        function test_a_big_message_is_made_safe_off_the_gui_thread() {
            // The web engine started and a page shown first: its own first
            // start is not what is measured.
            const page = openMessage("zbypass")
            const preview = page.preview
            tryCompare(preview.model, "pagesShown", 1, 30000)
            tryVerify(() => !findChild(preview, "messageWeb").loading, 30000)
            wait(500)
            heartbeat.restart()
            page.model.text = "zbigblanks"
            page.model.run()
            tryCompare(page.model, "searching", false, 20000)
            mouseClick(findChild(page.resultList, "resultRow0"))
            tryVerify(() => preview.model.state === "loading" || preview.model.state === "message", 5000)
            tryCompare(preview.model, "state", "message", 60000)
            verify(preview.model.htmlShown)
            tryCompare(preview.model, "pagesShown", 2, 30000)
            const web = findChild(preview, "messageWeb")
            tryVerify(() => !web.loading && web.loadProgress === 100, 30000)
            heartbeat.stop()
            console.log("event loop: longest pause " + heartbeat.longest + " ms while a "
                        + "4 MiB HTML message opened (read, made safe, loaded)")
            compare(testSupport.beaconHits(), 0)
        }

        function test_html_around_the_sanitizer_reaches_nothing() {
            const page = openMessage("zbypass")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlShown)
            tryCompare(preview.model, "pagesShown", 1, 30000)
            const web = findChild(preview, "messageWeb")
            tryVerify(() => !web.loading && web.loadProgress === 100, 30000)
            wait(1500)
            compare(testSupport.beaconHits(), 0, "the preview reached the network")
            verify(findChild(preview, "blockedNote").visible)
        }

        function test_html_that_cannot_be_made_safe_shows_the_text_instead() {
            // An HTML message first, so that a page is on show.
            let page = openMessage("zbypass")
            tryCompare(page.preview.model, "pagesShown", 1, 30000)
            fixture.refuseHtml(true)
            page.model.text = "zrefused"
            page.model.run()
            tryCompare(page.model, "searching", false, 20000)
            mouseClick(findChild(page.resultList, "resultRow0"))
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            verify(preview.model.htmlRefused)
            verify(!preview.model.htmlShown)
            verify(!preview.model.canTogglePlain)
            verify(findChild(preview, "refusedNote").visible)
            verify(!findChild(preview, "blockedNote").visible)
            compare(findChild(preview, "messageWeb"), null, "another message's page is still on show")
            tryCompare(findChild(preview, "plainBodyText"), "text", "the text body of zrefused")
            testSupport.shots(page, "preview-refused-html")
        }

        // Selects the message whose subject holds `word` in the page and
        // waits until it is shown.
        function showMessage(page, word) {
            page.model.text = word
            page.model.run()
            tryCompare(page.model, "searching", false, 20000)
            compare(page.model.results.count, 1, word)
            mouseClick(findChild(page.resultList, "resultRow0"))
            tryCompare(page.preview.model, "state", "message", 60000)
            compare(page.preview.model.subject, "\u2068" + word + "\u2069")
        }

        function test_a_large_page_is_shown_as_text_while_a_screen_reader_is_on_data() {
            return [
                // A 1.5 MiB page: its text while a screen reader is on, the
                // page otherwise; a small page is always a page.
                { tag: "large page, screen reader", word: "zbigpage", reader: true, asText: true },
                { tag: "large page, no screen reader", word: "zbigpage", reader: false, asText: false },
                { tag: "small page, screen reader", word: "zbypass", reader: true, asText: false },
            ]
        }

        function test_a_large_page_is_shown_as_text_while_a_screen_reader_is_on(data) {
            fixture.assistiveTechnology(data.reader)
            const page = openMessage(data.word)
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 60000)
            compare(preview.model.largeShownAsText, data.asText)
            compare(preview.model.htmlShown, !data.asText)
            compare(findChild(preview, "largeAsTextNote").visible, data.asText)
            compare(findChild(preview, "blockedNote").visible, !data.asText)
            if (!data.asText) {
                tryCompare(preview.model, "pagesShown", 1, 30000)
                compare(findChild(preview, "plainBodyText"), null)
                return
            }
            compare(preview.model.pagesShown, 0, "the large page was loaded all the same")
            compare(findChild(preview, "messageWeb"), null)
            // The message has no text part: the page's text is shown, from
            // its first line to its last.
            const body = findChild(preview, "plainBodyText")
            verify(body !== null)
            verify(body.text.startsWith("zbigpage opens\n\nNews item 0 with bold words\n\nNews item 1 "),
                   body.text.substring(0, 200))
            verify(body.text.endsWith("\n\nzbigpage ends"), body.text.substring(body.text.length - 200))
            // "Plain Text" is on, and turning it off shows the page.
            const toggle = findChild(preview, "plainText")
            verify(toggle.visible)
            verify(toggle.checked)
            mouseClick(toggle)
            verify(preview.model.htmlShown)
            verify(!findChild(preview, "largeAsTextNote").visible)
            tryCompare(preview.model, "pagesShown", 1, 30000)
            // The next small message is a page again; the next large one
            // text again.
            showMessage(page, "zbypass")
            verify(preview.model.htmlShown)
            verify(!findChild(preview, "largeAsTextNote").visible)
            showMessage(page, "zbigpage")
            verify(preview.model.largeShownAsText)
            compare(preview.model.pagesShown, 2)
        }

        function test_the_large_page_note_reads_in_english_and_spanish() {
            fixture.assistiveTechnology(true)
            const page = openMessage("zbigpage")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 60000)
            const header = findChild(preview, "previewHeader")
            const cases = [
                { language: "en", note: "This message is large, so it is shown as text while a screen reader is on. "
                                        + "Turn off Plain Text to show it formatted.", toggle: "Plain Text" },
                { language: "es", note: "Este mensaje es grande, así que se muestra como texto mientras hay un lector "
                                        + "de pantalla activo. Desactiva Texto sin formato para verlo con formato.",
                  toggle: "Texto sin formato" },
            ]
            for (const c of cases) {
                testSupport.setLanguage(c.language)
                const read = testSupport.accessibleTree(header)
                verify(read.some(e => e.role === "StaticText" && e.name === c.note), JSON.stringify(read))
                verify(read.some(e => e.role === "CheckBox" && e.name === c.toggle && e.checked), JSON.stringify(read))
            }
            testSupport.setLanguage("en")
            testSupport.shots(page, "preview-large-as-text")
        }

        function test_the_link_question_and_the_blocked_note_are_read_out() {
            const page = openMessage("zbypass")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            const note = testSupport.accessibleTree(findChild(preview, "blockedNote"))
            verify(note.some(e => e.name === "Remote content and scripts are blocked. Nothing loads from the internet."),
                   JSON.stringify(note))
            preview.model.linkActivated("https://example.com/news?a=1&b=2")
            tryCompare(preview.linkQuestion, "opened", true)
            const question = testSupport.accessibleTree(preview.linkQuestion.contentItem)
            verify(question.some(e => e.name === "https://example.com/news?a=1&b=2"), JSON.stringify(question))
            mouseClick(findChild(preview.linkQuestion, "cancelLink"))
            tryCompare(preview.linkQuestion, "visible", false)
        }

        function test_the_link_question_shows_where_the_link_really_goes() {
            const page = openMessage("zbypass")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            const hidden = /[\u061C\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/
            const cases = [
                // Cyrillic letters that read "apple", as the web engine
                // hands the link over.
                { link: "http://xn--80ak6aa92e.com/login", host: "xn--80ak6aa92e.com",
                  address: "http://xn--80ak6aa92e.com/login" },
                // One Cyrillic "а" among Latin letters.
                { link: "https://p\u0430ypal.com/signin", host: "xn--pypal-4ve.com",
                  address: "https://xn--pypal-4ve.com/signin" },
                // "…/https://www.bank.com" once the override takes effect.
                { link: "https://evil.example/\u202Emoc.knab.www//:sptth", host: "evil.example",
                  address: "https://evil.example/%E2%80%AEmoc.knab.www//:sptth" },
                { link: "https://evil.example/get?file=\u202Etxt.exe", host: "evil.example",
                  address: "https://evil.example/get?file=%E2%80%AEtxt.exe" },
                { link: "http://bank.example.com@127.0.0.1/login", host: "127.0.0.1",
                  address: "http://bank.example.com@127.0.0.1/login" },
                { link: "https://b\u00FCcher.de/", host: "b\u00FCcher.de", address: "https://b\u00FCcher.de/" },
                // A Han "丨" for the "l" of "paypal"; Kana "ヤフー" is Japanese.
                { link: "https://paypa\u4E28.com/", host: "xn--paypa-fn1h.com", address: "https://xn--paypa-fn1h.com/" },
                { link: "https://\u30E4\u30D5\u30FC.jp/", host: "\u30E4\u30D5\u30FC.jp",
                  address: "https://\u30E4\u30D5\u30FC.jp/" },
                // User information that would read as a host and a path.
                { link: "http://bank.example.com%2F@127.0.0.1:8080/login", host: "127.0.0.1",
                  address: "http://bank.example.com%2F@127.0.0.1:8080/login" },
            ]
            for (const c of cases) {
                preview.model.linkActivated(c.link)
                tryCompare(preview.linkQuestion, "opened", true)
                const question = testSupport.accessibleTree(preview.linkQuestion.contentItem)
                    .filter(e => e.role === "StaticText")
                compare(question.map(e => e.name), [c.host, c.address], c.link)
                verify(!question.some(e => hidden.test(e.name)), JSON.stringify(question))
                compare(findChild(preview.linkQuestion, "linkHost").font.weight, Font.DemiBold)
                if (c.link.indexOf("xn--80ak6aa92e") >= 0)
                    testSupport.shots(page, "preview-link-question")
                if (c.link.indexOf("%2F@") >= 0)
                    testSupport.shots(page, "preview-link-question-user-information")
                mouseClick(findChild(preview.linkQuestion, "cancelLink"))
                tryCompare(preview.linkQuestion, "visible", false)
            }
        }

        function test_a_mail_link_names_every_recipient_before_its_body() {
            const page = openMessage("zbypass")
            const preview = page.preview
            tryCompare(preview.model, "state", "message", 20000)
            let body = ""
            while (body.length < 99000)
                body += "Please read this carefully. "
            const link = "mailto:ceo@example.com?cc=board@example.com&subject=Hi&body=" + encodeURIComponent(body)
                + "&bcc=attacker@evil.example"
            for (const language of ["en", "es"]) {
                testSupport.setLanguage(language)
                preview.model.linkActivated(link)
                tryCompare(preview.linkQuestion, "opened", true)
                const question = testSupport.accessibleTree(preview.linkQuestion.contentItem)
                    .filter(e => e.role === "StaticText").map(e => e.name)
                const labels = language === "en" ? ["To", "Cc", "Bcc"] : ["Para", "Cc", "Cco"]
                compare(question.slice(0, 4), ["example.com", labels[0] + ": ceo@example.com",
                                               labels[1] + ": board@example.com", labels[2] + ": attacker@evil.example"],
                        language)
                compare(question.length, 5)
                verify(question[4].startsWith("mailto:ceo@example.com?cc=board@example.com&subject=Hi&body="))
                // The blind copy, the address's start and both buttons are in
                // sight inside the window.
                for (const name of ["linkRecipients_bcc", "linkAddress", "openLink", "cancelLink"]) {
                    // The question's rows are made by a repeater: they are
                    // found under its content, the buttons under the dialog.
                    const item = findChild(preview.linkQuestion.contentItem, name)
                                 || findChild(preview.linkQuestion, name)
                    verify(item !== null, name)
                    const top = item.mapToItem(root, 0, 0).y
                    const bottom = item.mapToItem(root, 0, item.height).y
                    verify(top >= 0 && bottom <= root.height, name + " from " + top + " to " + bottom)
                }
                if (language === "en")
                    testSupport.shots(page, "preview-mail-link-question")
                mouseClick(findChild(preview.linkQuestion, "cancelLink"))
                tryCompare(preview.linkQuestion, "visible", false)
            }
            compare(fixture.openedLinks.length, 0)
        }
    }
}
