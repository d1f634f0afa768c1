// The preview's request interceptor: every request the page makes passes
// here, and only the page's own scheme and the inline-image scheme go
// through. Everything else (http, https, ftp, file, ws, blob and any other
// scheme) is blocked before it leaves the browser.
//
// Installed on the preview's profile; the web engine calls it on the GUI
// thread (the counter is atomic all the same).
#pragma once

#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

class QUrl;

namespace tolm {

class PreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit PreviewRequestInterceptor(QObject *parent = nullptr);

    // Whether a request for `url` may go through.
    static bool allows(const QUrl &url);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Requests blocked so far.
    int blocked() const { return blocked_.load(); }

private:
    std::atomic<int> blocked_{0};
};

} // namespace tolm
