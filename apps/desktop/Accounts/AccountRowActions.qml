// The callbacks through which an account's row and status blocks ask their
// owner to act. Each is a function without arguments; `stopBackup` and
// `showDetails` do nothing unless the owner sets them.
import QtQml
import Tolm

QtObject {
    property var backUpNow: function() {}
    property var stopBackup: function() {}
    property var edit: function() {}
    property var pause: function() {}
    property var resume: function() {}
    property var restore: function() {}
    property var stop: function() {}
    property var deleteBackup: function() {}
    property var reauth: function() {}
    property var showDetails: function() {}
    property var importMore: function() {}
    property var continueImport: function() {}
    property var verify: function() {}
    property var openBackgroundSettings: function() {}

    // Calls the callback of that name; an unknown name does nothing.
    function call(name) {
        const callback = this[name]
        if (typeof callback === "function")
            callback()
    }
}
