pragma Singleton
// The one table from the symbol names the views use to freedesktop icon
// names (Adwaita is the fallback theme). A name missing here shows no icon.
import QtQuick

QtObject {
    readonly property var names: ({
        "tray.and.arrow.down": "document-save-symbolic",
        "arrow.clockwise": "view-refresh-symbolic",
        "stop.fill": "media-playback-stop-symbolic",
        "pause.fill": "media-playback-pause-symbolic",
        "play.fill": "media-playback-start-symbolic",
        "plus": "list-add-symbolic",
        "magnifyingglass": "edit-find-symbolic",
        "trash": "user-trash-symbolic",
        "gearshape": "emblem-system-symbolic",
        "ellipsis.circle": "view-more-symbolic",
        "envelope": "mail-unread-symbolic",
        "folder": "folder-symbolic",
        "externaldrive": "drive-harddisk-symbolic",
        "cloud": "network-server-symbolic",
        "lock": "changes-prevent-symbolic",
        "key": "dialog-password-symbolic",
        "exclamationmark.triangle.fill": "dialog-warning-symbolic",
        "xmark.octagon.fill": "dialog-error-symbolic",
        "info.circle": "dialog-information-symbolic",
        "checkmark.circle.fill": "emblem-ok-symbolic",
        "clock": "alarm-symbolic",
        "square.and.arrow.up": "document-send-symbolic",
        "square.and.arrow.down": "document-open-symbolic",
        "arrow.uturn.backward": "edit-undo-symbolic",
        "person.crop.circle": "avatar-default-symbolic",
        "chart.bar": "utilities-system-monitor-symbolic",
        "house": "go-home-symbolic",
        "checkmark": "object-select-symbolic",
        "checklist": "view-list-bullet-symbolic",
        "tray": "mail-send-receive-symbolic",
        "archivebox": "mail-read-symbolic",
        "paperplane": "mail-send-symbolic",
        "doc": "x-office-document-symbolic",
        "xmark.bin": "mail-mark-junk-symbolic",
        "star": "starred-symbolic",
        "exclamationmark.circle": "emblem-important-symbolic",
        "square.grid.2x2": "view-grid-symbolic",
        "lock.fill": "changes-prevent-symbolic",
        "tray.full": "folder-documents-symbolic",
        "person.2": "system-users-symbolic",
        "briefcase": "network-workgroup-symbolic"
    })

    function icon(name) {
        const mapped = names[name]
        return mapped === undefined ? "" : mapped
    }
}
