pragma Singleton
// The status colours by the names the status words use ("green", "accent",
// "orange", "red", "secondary"), from the theme, so they follow light and dark.
import QtQuick

QtObject {
    function of(name) {
        switch (name) {
        case "green": return Theme.green
        case "accent": return Theme.accent
        case "orange": return Theme.orange
        case "red": return Theme.red
        default: return Theme.secondaryText
        }
    }
}
