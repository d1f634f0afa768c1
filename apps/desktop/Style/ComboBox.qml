// A pop-up button drawn like the program's buttons, as wide as its longest
// entry, whose list is at least that wide too: entries are never cut
// (Spanish ones neither). Entries show as written (they may be folder and
// account names). Its list is a menu of the program's look: the current
// entry carries the menus' check mark, the highlighted one is filled.
import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.ComboBox {
    id: control

    implicitContentWidthPolicy: T.ComboBox.WidestText
    padding: 5
    spacing: 6
    // Room for the arrow whether or not the button is shown yet: a page made
    // while hidden asked for less, and its layout kept that width ("Newest Fi").
    leftPadding: 10 + (!mirrored || !indicator ? 0 : indicator.width + spacing)
    rightPadding: 10 + (mirrored || !indicator ? 0 : indicator.width + spacing)
    // Qt measures the widest entry when the model is set, not when the font
    // changes afterwards: a change of policy measures again.
    onFontChanged: {
        const policy = implicitContentWidthPolicy
        implicitContentWidthPolicy = T.ComboBox.ContentItemImplicitWidth
        implicitContentWidthPolicy = policy
    }
    // Room for an entry's check mark and its padding.
    popup.width: Math.max(control.width, control.implicitContentWidth + 64)
    // The open list stays inside the window: from a button near the
    // window's edge it opens as far the other way as it must.
    popup.leftMargin: 6
    popup.rightMargin: 6

    // Entries as written, the current one checked like a menu's choice.
    delegate: PlainMenuItem {
        required property int index
        objectName: control.objectName.length > 0 ? control.objectName + "Item" + index : ""
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textAt(index)
        checkable: true
        checked: control.currentIndex === index
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        // A press chooses the entry; the check follows the current index.
        onToggled: checked = Qt.binding(() => control.currentIndex === index)
    }

    indicator: SymbolIcon {
        x: control.mirrored ? 10 : control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        symbol: "chevron.down"
        size: 12
        color: control.palette.buttonText
        opacity: control.enabled ? 1 : 0.6
    }

    // A text input, so that the widest entry can be measured with its font.
    contentItem: T.TextField {
        padding: 0
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        color: control.palette.buttonText
        opacity: control.enabled ? 1 : 0.6
        selectionColor: control.palette.highlight
        selectedTextColor: control.palette.highlightedText
        verticalAlignment: Text.AlignVCenter
    }

    background: ButtonFace {
        control: control
        implicitWidth: 90
    }
}
