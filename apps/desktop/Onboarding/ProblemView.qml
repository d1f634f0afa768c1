// One setup problem inside a step or sheet: its title and advice on a red
// callout, the engine's message folded under it for the problems that show
// one, and up to two buttons whose actions are the caller's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

InfoCallout {
    id: view

    // A SetupProblem case.
    property int problem: -1
    property string detail: ""
    // The server that does not answer while this computer is online ("":
    // the connection may be what fails); the advice names it.
    property string server: ""
    property string actionLabel: ""
    property string secondaryLabel: ""
    signal action()
    signal secondary()

    symbol: "xmark.circle"
    tint: Theme.red
    Accessible.name: ProblemTexts.revision >= 0 ? ProblemTexts.title(problem) : ""

    Label {
        objectName: "problemTitle"
        Layout.fillWidth: true
        text: ProblemTexts.revision >= 0 ? ProblemTexts.title(view.problem) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        color: Theme.text
    }
    Label {
        objectName: "problemAdvice"
        Layout.fillWidth: true
        text: ProblemTexts.revision >= 0 ? ProblemTexts.advice(view.problem, view.server) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.secondaryText
    }
    TechnicalDetail {
        objectName: "problemDetail"
        visible: ProblemTexts.showsDetail(view.problem) && view.detail.length > 0
        text: view.detail
    }
    RowLayout {
        visible: view.actionLabel.length > 0 || view.secondaryLabel.length > 0
        Layout.topMargin: 2
        spacing: 10
        TolmButton {
            objectName: "problemAction"
            visible: view.actionLabel.length > 0
            text: view.actionLabel
            onClicked: view.action()
        }
        TolmButton {
            objectName: "problemSecondary"
            visible: view.secondaryLabel.length > 0
            text: view.secondaryLabel
            onClicked: view.secondary()
        }
    }
}
