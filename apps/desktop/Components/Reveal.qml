pragma Singleton
// Scrolling so that something the person must see next is in view: the
// result of a check, an error under a form.
import QtQuick

QtObject {
    // Scrolls `flickable` the least that brings `item` (inside its content)
    // wholly into view, `margin` above it and `bottomMargin` (the margin
    // unless given) below; an item taller than the view shows its top.
    function bringIntoView(flickable, item, margin, bottomMargin) {
        if (!flickable || !item || !item.visible)
            return
        const gap = margin === undefined ? 12 : margin
        const below = bottomMargin === undefined ? gap : bottomMargin
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - gap
        const bottom = top + gap + item.height + below
        let y = flickable.contentY
        if (bottom > y + flickable.height)
            y = bottom - flickable.height
        if (top < y)
            y = top
        const end = Math.max(0, flickable.contentHeight - flickable.height)
        flickable.contentY = Math.max(0, Math.min(end, y))
    }
}
