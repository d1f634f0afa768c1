// A pop-up of the program. A modal one (every sheet) dims the whole window
// behind it with the theme's dimmer, also over a sheet already open, so a
// sheet shown on a sheet stands out from the one below.
import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Popup {
    id: control

    background: PopupFrame {}

    T.Overlay.modal: Dimmer {}

    // While it shows, the window under it takes no click, wheel turn or
    // hover; only the pop-up does.
    readonly property ModalShield pageShield: ModalShield {
        active: control.modal && control.visible
        popupItem: control.background ? control.background.parent : null
    }
    T.Overlay.modeless: Dimmer {}

    // Quit reaches its command from here too: the window's own shortcuts
    // are held back while a pop-up that is modal or closes on Escape shows
    // (and only then is this one on, so that one key never has two).
    readonly property Shortcut quitShortcut: Shortcut {
        sequence: WindowSupport.quitShortcut
        enabled: control.opened && (control.modal || (control.closePolicy & T.Popup.CloseOnEscape) !== 0)
        onActivated: WindowSupport.requestQuit()
    }
}
