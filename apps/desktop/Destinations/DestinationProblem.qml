// One failure in a destination screen: the setup wizard's problem view
// when the program has it, else the same callout made here (red cross,
// title, advice, and the engine's message for the problems that show it).
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: host

    // A SetupProblem case; -1 for none.
    property int problem: -1
    property string detail: ""
    readonly property bool external: DestinationTexts.hasView("Onboarding/ProblemView.qml")
    // The sheet's SheetScroll: a problem that shows below its fold is
    // scrolled into view, so the user sees why nothing happened.
    property Item scroll: null

    function reveal() {
        if (scroll && visible)
            scroll.reveal(host)
    }
    onProblemChanged: reveal()

    Layout.fillWidth: true
    visible: problem >= 0
    implicitWidth: external ? loader.implicitWidth : callout.implicitWidth
    implicitHeight: visible ? (external ? loader.implicitHeight : callout.implicitHeight) : 0

    Loader {
        id: loader
        width: host.width
        active: host.external && host.problem >= 0
        source: "qrc:/qt/qml/Tolm/Onboarding/ProblemView.qml"
        onLoaded: {
            item.problem = Qt.binding(() => host.problem)
            item.detail = Qt.binding(() => host.detail)
        }
    }

    InfoCallout {
        id: callout
        objectName: "destinationProblem"
        width: host.width
        visible: !host.external
        symbol: "xmark.circle"
        tint: Theme.red
        Accessible.name: title.text + "\n" + advice.text

        Label {
            id: title
            objectName: "problemTitle"
            Layout.fillWidth: true
            text: host.problem >= 0 ? DestinationTexts.problemTitle(host.problem) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            id: advice
            objectName: "problemAdvice"
            Layout.fillWidth: true
            text: host.problem >= 0 ? DestinationTexts.problemAdvice(host.problem) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        // The engine's own message, folded, for support.
        ColumnLayout {
            Layout.fillWidth: true
            visible: host.problem >= 0 && DestinationTexts.showsDetail(host.problem) && host.detail.length > 0
            spacing: 2
            TolmButton {
                id: disclosure
                objectName: "technicalDetails"
                property bool expanded: false
                flat: true
                padding: 0
                font.pixelSize: Theme.captionSize
                //: Folds the engine's own error message, for support
                text: (expanded ? "▾ " : "▸ ") + qsTr("Technical details")
                Accessible.name: qsTr("Technical details")
                onClicked: expanded = !expanded
            }
            TextEdit {
                objectName: "problemDetail"
                Layout.fillWidth: true
                visible: disclosure.expanded
                readOnly: true
                selectByMouse: true
                text: host.detail
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
    }
}
