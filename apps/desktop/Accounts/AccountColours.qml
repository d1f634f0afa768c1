pragma Singleton
// The colour names of the account views' rules as theme colours.
import QtQuick
import Tolm

QtObject {
    function of(name) {
        switch (name) {
        case "accent": return Theme.accent
        case "green": return Theme.green
        case "orange": return Theme.orange
        case "red": return Theme.red
        default: return Theme.secondaryText
        }
    }
}
