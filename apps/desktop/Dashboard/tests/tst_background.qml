import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 900
    height: 800

    DashboardFixture { id: fixture }

    Component {
        id: pageComponent
        BackgroundPage { width: root.width; height: root.height }
    }
    Component {
        id: plainRows
        BackgroundRows { width: 600; inCard: false }
    }

    TestCase {
        name: "BackgroundPage"
        when: windowShown

        function visibleDividers(item) {
            let n = 0
            const kids = item.children
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "backgroundDivider" || (kids[i].color !== undefined && kids[i].implicitHeight === Theme.hairline && kids[i].visible))
                    n += 1
            return n
        }

        function test_switchSettingsAndStaleChoice() {
            const model = fixture.makeAgentModel(testSupport.makeTempDir(), false)
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            const toggle = findChild(page, "backgroundSwitch")
            tryCompare(toggle, "checked", false)
            compare(findChild(page, "backgroundStatusText").text, "Without it, Tolm backs up only when you choose Back Up Now.")
            compare(findChild(page, "backgroundPill").title, "Off")
            testSupport.shots(page, "background-off")

            // On: the unit is registered; the agent has not answered yet.
            toggle.flip()
            tryCompare(toggle, "checked", true)
            tryCompare(findChild(page, "backgroundPill"), "title", "On")
            compare(findChild(page, "backgroundStatusText").text, "Background agent enabled; starting…")
            testSupport.shots(page, "background-on")
            toggle.flip()
            tryCompare(findChild(page, "backgroundPill"), "title", "Off")

            // The three shared settings land in the model.
            findChild(page, "onlyOnPower").flip()
            compare(model.onlyOnPower, true)
            findChild(page, "avoidMetered").flip()
            compare(model.avoidExpensiveNetworks, true)
            const stale = findChild(page, "staleAfterDays")
            compare(stale.count, 7)
            compare(stale.currentText, "3 days")
            compare(stale.textAt(0), "Never")
            compare(stale.textAt(1), "1 day")
            stale.activated(0)
            compare(model.staleAfterDays, 0)
            compare(stale.currentText, "Never")
            model.staleAfterDays = 4   // not a choice: shows the default
            compare(stale.currentText, "3 days")

            testSupport.setLanguage("es")
            tryCompare(stale, "currentText", "3 días")
            testSupport.setLanguage("en")
        }

        function test_refusedSwitchSnapsBackAndReachesTheBanner() {
            const model = fixture.makeAgentModel(testSupport.makeTempDir(), true)
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            const toggle = findChild(page, "backgroundSwitch")
            toggle.flip()
            tryVerify(() => model.errorMessage.length > 0)
            tryCompare(toggle, "checked", false)
            compare(findChild(page, "backgroundPill").title, "Off")
        }

        function test_missingAgentAndPlainRows() {
            const model = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            compare(findChild(page, "backgroundStatusText").text, "The background agent is missing from this copy of Tolm.")
            // No switch that cannot work.
            compare(findChild(page, "backgroundSwitch").visible, false)
            compare(findChild(page, "backgroundDivider").visible, false)
            const rows = createTemporaryObject(plainRows, root, { appModel: model })
            compare(findChild(rows, "backgroundDivider").visible, false)
            compare(findChild(rows, "backgroundSwitch").visible, false)
        }

        // The agent is installed, but the session has no user service
        // manager: missing too, and the page says why.
        function test_noServiceManager() {
            const model = testSupport.makeAppModelWithoutServiceManager(testSupport.makeTempDir())
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryCompare(findChild(page, "backgroundStatusText"), "text",
                       "This session has no service manager to start Tolm’s background agent, so Tolm backs up "
                       + "when you choose Back Up Now.")
            compare(findChild(page, "backgroundSwitch").visible, false)
            waitForRendering(page)
            testSupport.shots(page, "background-no-service-manager")
            testSupport.setLanguage("es")
            tryVerify(() => findChild(page, "backgroundStatusText").text.indexOf("gestor de servicios") >= 0)
            testSupport.setLanguage("en")
        }
    }
}
