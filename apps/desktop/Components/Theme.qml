pragma Singleton
// The look of the program: light and dark palettes of our own, text styles
// relative to the system font, spacings and radii. `dark` follows the
// appearance choice (the program sets it at start and when it changes).
import QtQuick

QtObject {
    id: theme

    property bool dark: false

    // Colours.
    readonly property color window: dark ? "#1f1f21" : "#f4f4f5"
    readonly property color base: dark ? "#2a2a2d" : "#ffffff"
    readonly property color text: dark ? "#f2f2f3" : "#1c1c1e"
    readonly property color secondaryText: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.13)
    readonly property color accent: dark ? "#3d8bff" : "#0a64d8"
    // What is drawn on the accent or the destructive colour.
    readonly property color accentText: "#ffffff"
    readonly property color green: dark ? "#32d74b" : "#1f9d3a"
    readonly property color orange: dark ? "#ff9f0a" : "#c96a00"
    readonly property color red: dark ? "#ff453a" : "#d70015"
    readonly property color button: dark ? "#3a3a3d" : "#e9e9eb"
    readonly property color sidebar: dark ? "#252527" : "#ececee"
    // The fill of cards and inset groups.
    readonly property color insetGroupFill: dark ? Qt.rgba(1, 1, 1, 0.05) : base
    // What is chosen among several: a sidebar row, a checked button.
    readonly property color selectionFill: tint(accent, dark ? 0.35 : 0.18)

    // The controls the program draws itself (the style's buttons, check
    // boxes, switches, the segmented control).
    readonly property color buttonHover: dark ? "#46464a" : "#dfdfe2"
    readonly property color buttonPressed: dark ? "#535358" : "#d2d2d6"
    readonly property color controlBorder: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.2)
    readonly property color accentHover: Qt.lighter(accent, 1.1)
    readonly property color accentPressed: Qt.darker(accent, 1.18)
    readonly property color destructiveHover: Qt.lighter(red, 1.08)
    readonly property color destructivePressed: Qt.darker(red, 1.18)
    // A flat control (a bare button, a segment not chosen) hovered and pressed.
    readonly property color flatHover: tint(text, 0.08)
    readonly property color flatPressed: tint(text, 0.14)
    // The keyboard-focus ring: an outline outside the control, never a fill.
    readonly property color focusRing: tint(accent, dark ? 0.75 : 0.6)
    readonly property real focusRingWidth: 2
    readonly property real focusRingGap: 2
    readonly property real controlRadius: 6
    // An unchecked switch's track: visible on the window in both looks.
    readonly property color switchOff: dark ? "#5c5c61" : "#c4c4c9"
    readonly property color switchKnob: "#ffffff"
    // Everything behind a sheet or a confirmation is dimmed by this.
    readonly property color dimmer: dark ? Qt.rgba(0, 0, 0, 0.55) : Qt.rgba(0, 0, 0, 0.3)
    // The shadow under sheets, menus and pop-ups.
    readonly property color popupShadow: dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.22)

    function tint(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }

    // Text sizes, in pixels, relative to the system font.
    readonly property real bodySize: Qt.application.font.pixelSize > 0 ? Qt.application.font.pixelSize : 13
    readonly property real titleSize: Math.round(bodySize * 1.7)
    readonly property real title2Size: Math.round(bodySize * 1.4)
    readonly property real title3Size: Math.round(bodySize * 1.2)
    readonly property real headlineSize: bodySize
    readonly property real calloutSize: Math.round(bodySize * 0.95)
    readonly property real subheadlineSize: Math.round(bodySize * 0.9)
    readonly property real captionSize: Math.round(bodySize * 0.82)

    // Spacings and radii.
    readonly property real titleGap: 2
    readonly property real blockGap: 6
    readonly property real trailingGap: 8
    readonly property real rowGap: 12
    readonly property real labelGap: 16
    readonly property real sectionGap: 20
    readonly property real margin: 24
    readonly property real cardRadius: 10
    readonly property real optionRadius: 12
    readonly property real calloutRadius: 8
    readonly property real checkRadius: 5
    // The thinnest line the screen can draw: one device pixel.
    readonly property real hairline: 1 / Math.max(1, Screen.devicePixelRatio)

    // The palette the controls draw with; windows and page roots bind theirs
    // to it (`palette: Theme.palette`). It is one of two fixed objects, so
    // the binding itself changes when `dark` does and every control follows.
    readonly property Palette palette: dark ? darkPalette : lightPalette

    readonly property Palette lightPalette: Palette {
        window: "#f4f4f5"; windowText: "#1c1c1e"; base: "#ffffff"; alternateBase: "#f7f7f8"
        text: "#1c1c1e"; button: "#e9e9eb"; buttonText: "#1c1c1e"; brightText: "#ffffff"
        highlight: "#0a64d8"; highlightedText: "#ffffff"; placeholderText: "#6e6e73"
        toolTipBase: "#ffffff"; toolTipText: "#1c1c1e"; light: "#ffffff"; midlight: "#f0f0f0"
        mid: "#c8c8cc"; dark: "#a0a0a5"; shadow: "#000000"; link: "#0a64d8"; linkVisited: "#0a64d8"
        disabled.windowText: "#9c9ca0"; disabled.text: "#9c9ca0"; disabled.buttonText: "#9c9ca0"
    }
    readonly property Palette darkPalette: Palette {
        window: "#1f1f21"; windowText: "#f2f2f3"; base: "#2a2a2d"; alternateBase: "#303033"
        text: "#f2f2f3"; button: "#3a3a3d"; buttonText: "#f2f2f3"; brightText: "#ffffff"
        highlight: "#3d8bff"; highlightedText: "#ffffff"; placeholderText: "#a1a1a6"
        toolTipBase: "#2a2a2d"; toolTipText: "#f2f2f3"; light: "#4a4a4d"; midlight: "#3a3a3d"
        mid: "#2f2f31"; dark: "#151517"; shadow: "#000000"; link: "#3d8bff"; linkVisited: "#3d8bff"
        disabled.windowText: "#6a6a6e"; disabled.text: "#6a6a6e"; disabled.buttonText: "#6a6a6e"
    }
}
