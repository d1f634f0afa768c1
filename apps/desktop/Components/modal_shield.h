// ModalShield: while a modal pop-up (a sheet, a confirmation) shows, nothing
// under it takes the pointer: not a click, a wheel turn or a hover, and not
// the list rows' tap handlers either, which Qt Quick 6.4 still hands a press
// that the pop-up has already taken. The shield disables, for as long as it
// is active, everything that lies under its pop-up: the window's content
// beside the overlay and the modal pop-ups shown before it (a menu is left
// alone: it closes as it opens the sheet). What it disabled is
// enabled again once no active shield covers it; what was disabled already
// stays so. The program's Popup and Dialog styles hold one each.
//
// Threads: GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <utility>

namespace tolm {

class ModalShield : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The pop-up shows and is modal.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // The pop-up's own item (its background's parent), in the window's
    // overlay: what the shield leaves free.
    Q_PROPERTY(QQuickItem *popupItem READ popupItem WRITE setPopupItem NOTIFY popupItemChanged)

public:
    using QObject::QObject;
    ~ModalShield() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QQuickItem *popupItem() const { return m_popupItem; }
    void setPopupItem(QQuickItem *item);

signals:
    void activeChanged();
    void popupItemChanged();

private:
    void cover();
    void uncover();

    bool m_active = false;
    QPointer<QQuickItem> m_popupItem;
    // What this shield covers now: each item as it was first seen (the
    // key of its count) and as it is now (gone once destroyed).
    QList<std::pair<QQuickItem *, QPointer<QQuickItem>>> m_covered;
};

} // namespace tolm
