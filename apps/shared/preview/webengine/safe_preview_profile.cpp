// The locked-down web-engine profile of one preview view.
#include "preview/webengine/safe_preview_profile.h"

#include "preview/webengine/inline_image_handler.h"
#include "preview/webengine/preview_document_handler.h"
#include "preview/webengine/preview_request_interceptor.h"
#include "preview/webengine/preview_schemes.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace tolm {

namespace {

QByteArray schemeName(std::string_view name)
{
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

// Rewritten links are only ever decoded by the navigation policy; a request
// for one (a frame, a download) finds nothing.
class RefusingHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

SafePreviewProfile::SafePreviewProfile(QObject *parent)
    : QObject(parent)
    // A profile without a storage name is off the record.
    , profile_(new QWebEngineProfile(this))
    , inlineImages_(new InlineImageHandler(this))
    , documents_(new PreviewDocumentHandler(this))
    , interceptor_(new PreviewRequestInterceptor(this))
{
    Q_ASSERT(profile_->isOffTheRecord());
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->setUrlRequestInterceptor(interceptor_);
    profile_->installUrlSchemeHandler(schemeName(PreviewSchemes::page), documents_);
    profile_->installUrlSchemeHandler(schemeName(PreviewSchemes::inlineImage), inlineImages_);
    profile_->installUrlSchemeHandler(schemeName(PreviewSchemes::link), new RefusingHandler(this));
    lockDown(profile_->settings());
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *download) {
        download->cancel();
        ++downloadsCancelled_;
    });
}

SafePreviewProfile::~SafePreviewProfile()
{
    // The handlers and the interceptor are children too; take them out of the
    // profile before any of them goes.
    profile_->removeAllUrlSchemeHandlers();
    profile_->setUrlRequestInterceptor(nullptr);
}

void SafePreviewProfile::lockDown(QWebEngineSettings *settings)
{
    using S = QWebEngineSettings;
    const S::WebAttribute off[] = {
        S::JavascriptEnabled,
        S::JavascriptCanOpenWindows,
        S::JavascriptCanAccessClipboard,
        S::JavascriptCanPaste,
        S::AllowWindowActivationFromJavaScript,
        S::PluginsEnabled,
        S::PdfViewerEnabled,
        S::WebGLEnabled,
        S::Accelerated2dCanvasEnabled,
        S::LocalContentCanAccessRemoteUrls,
        S::LocalContentCanAccessFileUrls,
        S::LocalStorageEnabled,
        S::DnsPrefetchEnabled,
        S::HyperlinkAuditingEnabled,
        S::AutoLoadIconsForPage,
        S::TouchIconsEnabled,
        S::ErrorPageEnabled,
        S::AllowRunningInsecureContent,
        S::AllowGeolocationOnInsecureOrigins,
        S::FullScreenSupportEnabled,
        S::ScreenCaptureEnabled,
        S::NavigateOnDropEnabled,
    };
    for (const auto attribute : off)
        settings->setAttribute(attribute, false);
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace tolm
