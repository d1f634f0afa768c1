// The preview's navigation policy.
#include "preview/webengine/safe_navigation_policy.h"

#include "preview/safe_preview.h"

#include <QWebEngineNewWindowRequest>

namespace tolm {

SafeNavigationPolicy::SafeNavigationPolicy(QObject *parent)
    : QObject(parent)
{
}

// Compares whole addresses, so one that merely starts like the page's does not pass. The empty
// check matters before the first expectPage, when pageUrl_ is still empty and an empty `url` would
// otherwise match it.
bool SafeNavigationPolicy::allows(const QUrl &url, bool mainFrame, const QUrl &pageUrl)
{
    return mainFrame && !pageUrl.isEmpty() && url == pageUrl;
}

void SafeNavigationPolicy::expectPage(const QUrl &url)
{
    pageUrl_ = url;
    // One-shot permission: the first matching navigation in accepts uses it up, while a refused
    // one leaves it standing.
    loadExpected_ = true;
}

bool SafeNavigationPolicy::accepts(const QUrl &url, QWebEngineNavigationRequest::NavigationType type, bool mainFrame)
{
    if (loadExpected_ && allows(url, mainFrame, pageUrl_)) {
        loadExpected_ = false;
        return true;
    }
    // A click on "tolm-preview:message/42" inside page 42 ends here, because loading that page
    // already cleared loadExpected_.
    cancel(url, type == QWebEngineNavigationRequest::LinkClickedNavigation);
    return false;
}

void SafeNavigationPolicy::decide(QWebEngineNavigationRequest *request)
{
    if (request == nullptr)
        return;
    if (accepts(request->url(), request->navigationType(), request->isMainFrame()))
        request->accept();
    else
        request->reject();
}

void SafeNavigationPolicy::routeNewWindow(QWebEngineNewWindowRequest *request)
{
    // Not opening the request in a page drops the new window.
    if (request != nullptr)
        cancel(request->requestedUrl(), request->isUserInitiated());
}

void SafeNavigationPolicy::cancel(const QUrl &url, bool linkActivation)
{
    // Raised before the signal, so a slot that reads cancelled() sees the new value.
    ++cancelled_;
    emit cancelledChanged();
    if (!linkActivation || url.isEmpty())
        return;
    if (const auto target = SafePreview::originalLink(url))
        emit linkActivated(*target);
}

} // namespace tolm
