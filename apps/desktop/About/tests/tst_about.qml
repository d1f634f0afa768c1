import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

Item {
    id: root
    width: 560
    height: 700

    Component {
        id: aboutComponent
        AboutView {
            width: 520
        }
    }

    Component {
        id: acknowledgementsComponent
        AcknowledgementsView {}
    }

    Component {
        id: windowComponent
        AboutWindow {}
    }

    SignalSpy {
        id: opened
        signalName: "opened"
    }

    TestCase {
        name: "AboutWindow"
        when: windowShown

        function test_showsVersionsAndTheEnginesVersion() {
            const view = createTemporaryObject(aboutComponent, root)
            const version = findChild(view, "versionLine").text
            verify(/^Version \d+\.\d+\.\d+ \(.+\)$/.test(version), version)
            tryVerify(() => view.about.engineVersionKnown, 10000)
            const engine = findChild(view, "engineLine")
            verify(view.about.engineVersion.length > 0)
            compare(engine.text, "Engine: Tolm engine " + view.about.engineVersion + " (Apache-2.0)")
            verify(engine.visible)
            compare(findChild(view, "productName").text, "Tolm Doze Zidivi")
        }

        function test_linksAndAcknowledgements() {
            const view = createTemporaryObject(aboutComponent, root)
            view.about.openExternally = false
            opened.target = view.about
            opened.clear()
            mouseClick(findChild(view, "websiteRowButton"))
            mouseClick(findChild(view, "supportRowButton"))
            compare(opened.count, 2)
            compare(opened.signalArguments[0][0], "https://tolm.dunmarrow.com")
            compare(opened.signalArguments[1][0], "mailto:support@dunmarrow.com")
            verify(!view.acknowledgements.visible)
            mouseClick(findChild(view, "acknowledgementsRowButton"))
            compare(opened.count, 2, "the acknowledgements row opens no address")
            tryVerify(() => view.acknowledgements.visible)
            view.acknowledgements.close()
        }

        function test_acknowledgementsListAndLicencePage() {
            const page = createTemporaryObject(acknowledgementsComponent, root)
            tryVerify(() => page.model.loaded, 5000)
            compare(page.model.featured.length, 7)
            compare(page.model.featured[0].title, "Tolm engine")
            compare(page.model.featured[0].chip, "Apache-2.0")
            verify(!findChild(page, "noticeBlock").visible, "this build carries no WHATWG notice")
            const first = findChild(page, "component_0")
            verify(first !== null)
            mouseClick(findChild(page, "featured_6Button"))
            compare(page.detail.title, "Asio · libcurl")
            const detail = findChild(page, "licenceDetail")
            tryVerify(() => detail.visible && detail.item !== null)
            verify(!findChild(page, "acknowledgementsList").visible)
            compare(page.model.blocks(page.detail.names).length, 2)
            waitForRendering(page)
            testSupport.shots(page, "acknowledgements-licence")
            mouseClick(findChild(page, "licenceBackButton"))
            compare(page.detail, null)
            verify(findChild(page, "acknowledgementsList").visible)

            let dismissed = 0
            page.dismissed.connect(() => dismissed += 1)
            mouseClick(findChild(page, "acknowledgementsDone"))
            compare(dismissed, 1)
        }

        function test_missingCatalogueKeepsLoading() {
            const page = createTemporaryObject(acknowledgementsComponent, root)
            page.model.source = "/nonexistent/Acknowledgements.json"
            page.model.load()
            verify(!page.model.loaded)
            verify(findChild(page, "acknowledgementsLoading").visible)
        }

        function test_windowIsSizedToItsContent() {
            const window = createTemporaryObject(windowComponent, root)
            compare(window.title, "About Tolm Doze Zidivi")
            compare(window.width, 520)
            const view = findChild(window.contentItem, "aboutView")
            verify(view !== null)
            compare(window.height, view.implicitHeight)
        }

        function test_screenshots() {
            const view = createTemporaryObject(aboutComponent, root)
            tryVerify(() => view.about.engineVersionKnown, 10000)
            waitForRendering(view)
            compare(testSupport.shots(view, "about").length, 4)
            const page = createTemporaryObject(acknowledgementsComponent, root)
            tryVerify(() => page.model.loaded, 5000)
            waitForRendering(page)
            compare(testSupport.shots(page, "acknowledgements").length, 4)
        }
    }
}
