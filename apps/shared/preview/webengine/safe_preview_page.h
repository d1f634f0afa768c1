// The web page of one preview view: shows one message's HTML at a time
// through the safe page (SafePreview::document), served from the preview's
// own scheme, with the message's inline images, under the locked-down
// profile and the navigation policy. Link clicks come out of linkActivated
// (the policy's signal); the page itself never navigates away.
//
// The host keeps the SafePreviewProfile alive longer than the page. Widgets
// host it in a QWebEngineView (setPage). QML's WebEngineView cannot take a
// page object: a QML host uses SafePreviewQuickHost instead.
//
// GUI thread. showMessage sanitizes on the calling thread; for a very large
// body the window may build the document on a worker thread and call
// showDocument.
#pragma once

#include "bridge/message_view.h"

#include <QByteArray>
#include <QString>
#include <QWebEnginePage>

#include <cstdint>
#include <vector>

namespace tolm {

class SafeNavigationPolicy;
class SafePreviewProfile;

class SafePreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit SafePreviewPage(SafePreviewProfile *profile, QObject *parent = nullptr);

    // Loads the message's HTML. False, with nothing loaded, when the HTML
    // could not be sanitized: the window shows the text body instead.
    bool showMessage(std::int64_t messageId, const QString &html,
                     const std::vector<MessageView::InlinePart> &inlineParts);

    // Loads a page already built with SafePreview::document.
    // `page` is UTF-8; its bytes are shared, not copied.
    void showDocument(std::int64_t messageId, const QByteArray &page,
                      const std::vector<MessageView::InlinePart> &inlineParts);

    SafeNavigationPolicy *policy() const { return policy_; }

signals:
    // The decoded target of a clicked link (http, https, mailto or ftp).
    void linkActivated(const QUrl &target);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    SafePreviewProfile *profile_;
    SafeNavigationPolicy *policy_;
};

} // namespace tolm
