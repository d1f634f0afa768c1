// Serves the inline images of the message on show to the preview's web
// engine, under "tolm-cid:<message id>/<content id>" (InlineImages decides
// which address names which part). Every other request is refused; the page
// shows a broken image and nothing else happens.
//
// GUI thread: the web engine starts its requests there, and show is called
// there by the window before each page is loaded.
#pragma once

#include "bridge/message_view.h"
#include "preview/inline_images.h"

#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <vector>

namespace tolm {

class InlineImageHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit InlineImageHandler(QObject *parent = nullptr);

    void show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Requests answered with a part, and requests refused.
    int served() const { return served_; }
    int refused() const { return refused_; }

private:
    InlineImages images_;
    int served_ = 0;
    int refused_ = 0;
};

} // namespace tolm
