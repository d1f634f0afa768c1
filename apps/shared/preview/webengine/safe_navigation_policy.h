// The preview's navigation policy: only the page itself may load, in the main
// frame, at exactly its address, and only as the one load the view started
// (a link in the message to the page's own address does not reload it).
// Every other navigation (a link, a form, a reload, a redirect, a frame) is
// cancelled and counted. A clicked
// "tolm-link:" link that decodes to an http, https, mailto or ftp address is
// handed to the window through linkActivated; links of other schemes are only
// cancelled. Requests for a new window (a link with a target, a middle click)
// take the same road: never opened, decoded and handed over when the user
// asked for them.
//
// Hosts: SafePreviewPage calls it from its navigation hook; a QML WebEngineView
// calls decide from onNavigationRequested and routeNewWindow from
// onNewWindowRequested.
//
// GUI thread.
#pragma once

#include <QObject>
#include <QUrl>
#include <QWebEngineNavigationRequest>

class QWebEngineNewWindowRequest;

namespace tolm {

class SafeNavigationPolicy : public QObject {
    Q_OBJECT
    Q_PROPERTY(int cancelled READ cancelled NOTIFY cancelledChanged)
public:
    explicit SafeNavigationPolicy(QObject *parent = nullptr);

    // Whether a navigation to `url` is the page itself.
    static bool allows(const QUrl &url, bool mainFrame, const QUrl &pageUrl);

    // The one address that may load, once: the page the view is about to
    // load.
    void expectPage(const QUrl &url);
    QUrl pageUrl() const { return pageUrl_; }

    // The decision for one navigation; a refused link click is decoded and
    // handed on.
    bool accepts(const QUrl &url, QWebEngineNavigationRequest::NavigationType type, bool mainFrame);

    // accepts, applied to a request of the web engine.
    Q_INVOKABLE void decide(QWebEngineNavigationRequest *request);

    // A request for a new window: never opened; a user's link is handed on.
    Q_INVOKABLE void routeNewWindow(QWebEngineNewWindowRequest *request);

    // Navigations cancelled so far (new windows included).
    int cancelled() const { return cancelled_; }

signals:
    // The decoded target of a clicked link, for the window to decide on.
    void linkActivated(const QUrl &target);
    void cancelledChanged();

private:
    void cancel(const QUrl &url, bool linkActivation);

    QUrl pageUrl_;
    bool loadExpected_ = false;
    int cancelled_ = 0;
};

} // namespace tolm
