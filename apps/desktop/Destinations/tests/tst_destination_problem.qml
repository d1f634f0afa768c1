import QtQuick
import QtTest
import Tolm

// A failure in a destination screen: title and advice, and the engine's
// message folded only for the problems that show one.
Item {
    id: root
    width: 500
    height: 300

    Component {
        id: problemComponent
        DestinationProblem { width: 460 }
    }

    TestCase {
        name: "DestinationProblem"
        when: windowShown

        readonly property int badKeys: testSupport.setupProblem("badKeys")
        readonly property int unknown: testSupport.setupProblem("unknown")

        function test_detailOnlyWhereItHelps() {
            const table = [
                { problem: unknown, detail: "sink_add: io error", folded: true },
                { problem: unknown, detail: "", folded: false },
                { problem: badKeys, detail: "SignatureDoesNotMatch", folded: false },
            ]
            for (const row of table) {
                const view = createTemporaryObject(problemComponent, root, { problem: row.problem, detail: row.detail })
                verify(view.visible)
                // The setup wizard's problem view, with its folded message.
                const fold = findChild(view, "technicalDetailsToggle")
                verify(fold !== null, JSON.stringify(row))
                compare(fold.visible, row.folded, JSON.stringify(row))
                if (!row.folded)
                    continue
                const detail = findChild(view, "technicalDetailsText")
                verify(!detail.visible, "collapsed at first")
                // The program's one disclosure mark, pointing down once open.
                const mark = findChild(fold, "disclosure")
                verify(mark !== null, "folded with the disclosure mark")
                compare([mark.symbol, mark.size, mark.rotation], ["chevron.right", 10, 0])
                mouseClick(fold)
                verify(detail.visible)
                compare(mark.rotation, 90)
                compare(detail.text, row.detail)
            }
            const none = createTemporaryObject(problemComponent, root, { problem: -1 })
            verify(!none.visible)
            compare(none.implicitHeight, 0)
            const keys = createTemporaryObject(problemComponent, root, { problem: badKeys })
            compare(findChild(keys, "problemTitle").text, "The access keys weren’t accepted")
            compare(findChild(keys, "problemAdvice").text,
                    "Check the access key and secret. If they’re right, make sure the date and time of this computer are correct.")
        }
    }
}
