// Following the application model and the language.
#include "app_model_follow.h"

#include "app_model.h"

#include <QCoreApplication>
#include <QEvent>

namespace tolm {

namespace {

// Calls back on the application's language change; a child of the
// receiver, so it goes with it.
class LanguageWatch : public QObject {
public:
    // The receiver is the QObject parent, so Qt's parent ownership deletes the watch and nobody
    // else has to.
    LanguageWatch(QObject *receiver, std::function<void()> refresh, bool queued)
        : QObject(receiver), m_refresh(std::move(refresh)), m_queued(queued)
    {
        // A filter on the application object sees the events of other objects too, which is why
        // eventFilter checks what is being watched.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
            // Queued calls use this watch as context, so a refresh still waiting is dropped if the
            // receiver goes first. A direct call runs before the application handles the event
            // itself.
            if (m_queued)
                QMetaObject::invokeMethod(this, m_refresh, Qt::QueuedConnection);
            else
                m_refresh();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_refresh;
    bool m_queued;
};

} // namespace

bool followAppModel(QObject *receiver, AppModel *&current, AppModel *model,
                    std::initializer_list<AppModelSignal> changes, const std::function<void()> &refresh)
{
    if (current == model)
        return false;
    // Must run while `current` still points to the old model; it also drops the destroyed handler,
    // which would otherwise clear the pointer to the new one.
    if (current)
        QObject::disconnect(current, nullptr, receiver, nullptr);
    current = model;
    if (model) {
        for (const AppModelSignal change : changes)
            QObject::connect(model, change, receiver, refresh);
        // `current` is captured by reference, so it must live as long as the receiver; `refresh`
        // is copied because the argument may be gone by then.
        QObject::connect(model, &QObject::destroyed, receiver, [&current, refresh] {
            current = nullptr;
            refresh();
        });
    }
    // `refresh` has not been called here; true tells the caller that the model changed.
    return true;
}

void followLanguage(QObject *receiver, std::function<void()> refresh, bool queued)
{
    if (QCoreApplication::instance())
        new LanguageWatch(receiver, std::move(refresh), queued);
}

} // namespace tolm
