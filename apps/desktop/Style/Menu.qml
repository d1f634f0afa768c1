// A pop-up menu as wide as its widest entry (in every language), on the
// pop-up frame.
import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Menu {
    id: control

    // The widest entry's natural width; entries are laid out at the menu's width.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }

    contentWidth: Math.max(widestEntry, 160)
    padding: 4

    background: PopupFrame {
        fill: Theme.base
        radius: Theme.controlRadius
    }
}
