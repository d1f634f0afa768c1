// A confirmation or alert of the program: the title in bold above the
// text, the buttons at the bottom, on the pop-up frame, dimming the window
// behind it like every sheet.
import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Dialog {
    id: control

    padding: 20
    topPadding: 10

    background: PopupFrame {}

    // The title sits in a column, which lays it out once its text is laid
    // out: a wrapping label as the header has its height read while it is
    // worked out, a binding loop.
    header: Column {
        visible: control.title.length > 0
        T.Label {
            width: parent.width
            text: control.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: 20
            bottomPadding: 0
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }

    footer: DialogButtonBox {
        visible: count > 0
    }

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
