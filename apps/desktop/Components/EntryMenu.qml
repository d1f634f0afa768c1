// A menu of text items and separators made from `entries`, a list of {id,
// title, enabled, destructive (red), separator}; choosing an item emits
// `chosen(id)`. `allows(entry)` can turn more items off. Each item is named
// `namePrefix` + its id.
//
// The items are made once and kept: when the entries change, the items
// there are are given the new ones. (An item destroyed on every change
// lingers until its deletion and meanwhile follows the theme and the
// language with its menu already gone.)
import QtQuick
import QtQuick.Controls

Menu {
    id: menu

    property var entries: []
    property var allows: function (entry) { return true }
    property string namePrefix: "menu_"
    signal chosen(string id)

    // Made so far, each kind in the order of first use (held here, they
    // have no parent).
    property var textItems: []
    property var separatorItems: []

    palette: Theme.palette

    function rebuild() {
        while (count > 0)
            takeItem(0)
        let texts = 0
        let separators = 0
        for (const entry of entries) {
            let item
            if (entry.separator) {
                if (separators === separatorItems.length)
                    separatorItems.push(separatorComponent.createObject(null))
                item = separatorItems[separators++]
            } else {
                if (texts === textItems.length)
                    textItems.push(textComponent.createObject(null))
                item = textItems[texts++]
                item.entry = entry
            }
            addItem(item)
        }
    }
    onEntriesChanged: rebuild()
    Component.onCompleted: rebuild()

    Component {
        id: textComponent
        // Its menu is gone first when both go (the bindings then read null).
        // The titles may hold account names: shown as written.
        PlainMenuItem {
            property var entry: ({})
            objectName: (menu ? menu.namePrefix : "") + entry.id
            text: entry.title || ""
            enabled: entry.enabled === true && menu !== null && menu.allows(entry)
            palette.windowText: entry.destructive ? Theme.red : Theme.text
            palette.text: entry.destructive ? Theme.red : Theme.text
            Accessible.onPressAction: if (enabled) triggered()
            onTriggered: if (menu) menu.chosen(entry.id)
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator {
            objectName: "menuSeparator"
        }
    }
}
