// The preview for a QML WebEngineView, which cannot take a page object: an
// off-the-record QQuickWebEngineProfile with the preview's interceptor and
// scheme handlers (PreviewLayers), the navigation policy, and the settings
// of SafePreviewProfile::lockDown, written to the view's own settings.
//
// How the window hosts it (QML, with the host handed in as a property):
//     WebEngineView {
//         id: web
//         Component.onCompleted: host.attach(web)
//         onNavigationRequested: request => host.policy.decide(request)
//         onNewWindowRequested: request => host.policy.routeNewWindow(request)
//         onContextMenuRequested: request => request.accepted = true
//     }
// then host.showMessage(...) for each message, and linkActivated for clicks.
// The view's own signals carry request objects that only QML can hand over,
// hence the two forwarding lines.
//
// The host outlives the view's use of its profile. GUI thread.
#pragma once

#include "bridge/message_view.h"
#include "preview/webengine/safe_navigation_policy.h"

#include <QObject>
#include <QQuickWebEngineProfile>
#include <QPointer>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace tolm {

class PreviewLayers;

class SafePreviewQuickHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(tolm::SafeNavigationPolicy *policy READ policy CONSTANT)
public:
    explicit SafePreviewQuickHost(QObject *parent = nullptr);
    ~SafePreviewQuickHost() override;

    QQuickWebEngineProfile *profile() const { return profile_; }
    SafeNavigationPolicy *policy() const { return policy_; }
    PreviewLayers *layers() const { return layers_; }

    // Gives a WebEngineView the profile and locks its settings down. False
    // when the object is not such a view or lacks one of the settings.
    Q_INVOKABLE bool attach(QObject *view);

    // As SafePreviewPage::showMessage / showDocument, in the attached view;
    // showMessage is also false when no view is attached.
    bool showMessage(std::int64_t messageId, const QString &html,
                     const std::vector<MessageView::InlinePart> &inlineParts);
    // `page` is UTF-8; its bytes are shared, not copied.
    void showDocument(std::int64_t messageId, const QByteArray &page,
                      const std::vector<MessageView::InlinePart> &inlineParts);

    // Downloads cancelled so far.
    int downloadsCancelled() const { return downloadsCancelled_; }

signals:
    // The decoded target of a clicked link (http, https, mailto or ftp).
    void linkActivated(const QUrl &target);

private slots:
    void cancelDownload(QObject *download);

private:
    PreviewLayers *layers_;
    QQuickWebEngineProfile *profile_;
    SafeNavigationPolicy *policy_;
    QPointer<QObject> view_;
    int downloadsCancelled_ = 0;
};

} // namespace tolm
