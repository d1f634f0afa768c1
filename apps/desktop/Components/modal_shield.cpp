// The shield under a modal pop-up: the items it disables and gives back.
#include "modal_shield.h"

#include <QHash>
#include <QQuickItem>

namespace tolm {

namespace {

// How many shields cover each item, and whether the first of them found it
// enabled (only then is it enabled again).
struct Cover {
    int shields = 0;
    bool wasEnabled = false;
};

QHash<QQuickItem *, Cover> &covers()
{
    static QHash<QQuickItem *, Cover> all;
    return all;
}

// The shields active now, in the order they became so.
QList<const ModalShield *> &activeShields()
{
    static QList<const ModalShield *> all;
    return all;
}

void take(QQuickItem *item)
{
    Cover &cover = covers()[item];
    if (cover.shields++ == 0) {
        cover.wasEnabled = item->isEnabled();
        item->setEnabled(false);
    }
}

// `item` is null once destroyed: its count goes all the same.
void giveBack(QQuickItem *key, QQuickItem *item)
{
    auto found = covers().find(key);
    if (found == covers().end())
        return;
    if (--found->shields > 0)
        return;
    const bool enable = found->wasEnabled;
    covers().erase(found);
    if (enable && item)
        item->setEnabled(true);
}

} // namespace

ModalShield::~ModalShield()
{
    uncover();
}

void ModalShield::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_active)
        cover();
    else
        uncover();
    emit activeChanged();
}

void ModalShield::setPopupItem(QQuickItem *item)
{
    if (m_popupItem == item)
        return;
    uncover();
    m_popupItem = item;
    if (m_active)
        cover();
    emit popupItemChanged();
}

void ModalShield::cover()
{
    if (!m_covered.isEmpty() || !m_popupItem)
        return;
    QQuickItem *overlay = m_popupItem->parentItem();
    QQuickItem *content = overlay ? overlay->parentItem() : nullptr;
    if (!content)
        return;
    QList<QQuickItem *> under;
    // The window's content beside the overlay.
    for (QQuickItem *child : content->childItems())
        if (child != overlay)
            under << child;
    // The sheets and confirmations shown before this one in the same
    // window; not a menu closing as it opens this one, nor a list opened
    // from it later.
    for (const ModalShield *other : std::as_const(activeShields()))
        if (other != this && other->m_popupItem && other->m_popupItem->parentItem() == overlay)
            under << other->m_popupItem.data();
    for (QQuickItem *item : under) {
        take(item);
        m_covered.append({item, QPointer<QQuickItem>(item)});
    }
    activeShields().append(this);
}

void ModalShield::uncover()
{
    activeShields().removeAll(this);
    const auto covered = std::exchange(m_covered, {});
    for (const auto &[key, item] : covered)
        giveBack(key, item.data());
}

} // namespace tolm
