// Serves the preview's page from the preview's own scheme, so that the page
// has an address of its own that the navigation policy can recognise exactly,
// keeps its content-security policy, and may be larger than the 2 MB that
// QWebEnginePage::setHtml (a data: URL) allows. Only the address of the page
// set last is answered; every other request is refused.
//
// GUI thread.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tolm {

class PreviewDocumentHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit PreviewDocumentHandler(QObject *parent = nullptr);

    // The page to serve at `url` from now on (UTF-8 HTML).
    void setDocument(const QUrl &url, const QByteArray &html);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QUrl url_;
    QByteArray html_;
};

} // namespace tolm
