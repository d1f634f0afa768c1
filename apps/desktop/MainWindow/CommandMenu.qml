// A menu of the main menu bar, as wide as its widest item (an item's
// shortcut stands beside its text).
import QtQuick
import QtQuick.Controls

Menu {
    id: menu

    width: {
        let widest = implicitWidth - leftPadding - rightPadding
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }
}
