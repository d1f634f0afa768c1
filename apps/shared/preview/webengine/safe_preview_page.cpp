// The web page of one preview view.
#include "preview/webengine/safe_preview_page.h"

#include "preview/safe_preview.h"
#include "preview/webengine/inline_image_handler.h"
#include "preview/webengine/preview_document_handler.h"
#include "preview/webengine/preview_schemes.h"
#include "preview/webengine/safe_navigation_policy.h"
#include "preview/webengine/safe_preview_profile.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>

namespace tolm {

// `profile` is dereferenced in the base initializer, so it must not be null. The page keeps the
// pointer without owning it; the policy is a child and goes with the page.
SafePreviewPage::SafePreviewPage(SafePreviewProfile *profile, QObject *parent)
    : QWebEnginePage(profile->profile(), parent)
    , profile_(profile)
    , policy_(new SafeNavigationPolicy(this))
{
    // The page has its own settings object, which is locked down here as well as the profile's.
    SafePreviewProfile::lockDown(settings());
    connect(policy_, &SafeNavigationPolicy::linkActivated, this, &SafePreviewPage::linkActivated);
    connect(this, &QWebEnginePage::newWindowRequested, policy_,
            [this](QWebEngineNewWindowRequest &request) { policy_->routeNewWindow(&request); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                // Answers each permission request with a refusal, whatever the origin or feature.
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
}

bool SafePreviewPage::showMessage(std::int64_t messageId, const QString &html,
                                  const std::vector<MessageView::InlinePart> &inlineParts)
{
    // On failure this returns before any handler or the policy is touched, so the message shown
    // before stays in place.
    const auto document = SafePreview::document(html, messageId);
    if (!document)
        return false;
    showDocument(messageId, document->toUtf8(), inlineParts);
    return true;
}

void SafePreviewPage::showDocument(std::int64_t messageId, const QByteArray &page,
                                   const std::vector<MessageView::InlinePart> &inlineParts)
{
    // Message 42 gives "tolm-preview:message/42". The same url keys the document and the policy,
    // so the two must not drift apart.
    const QUrl url = PreviewSchemes::pageUrl(messageId);
    profile_->inlineImages()->show(messageId, inlineParts);
    profile_->documents()->setDocument(url, page);
    // Must come before load, which asks acceptNavigationRequest; without a fresh permission the
    // policy would cancel the page's own load.
    policy_->expectPage(url);
    load(url);
}

bool SafePreviewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The two enumerations list the same navigation types in the same order.
    return policy_->accepts(url, static_cast<QWebEngineNavigationRequest::NavigationType>(type), isMainFrame);
}

} // namespace tolm
