// A pop-up of the program. A modal one (every sheet) dims the whole window
// behind it with the theme's dimmer, also over a sheet already open, so a
// sheet shown on a sheet stands out from the one below.
import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Popup {
    background: PopupFrame {}

    T.Overlay.modal: Dimmer {}
    T.Overlay.modeless: Dimmer {}
}
