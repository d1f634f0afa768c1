// The locked-down web-engine profile of one preview view.
#include "preview/webengine/safe_preview_profile.h"

#include "preview/webengine/preview_layers.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace tolm {

// layers_ is declared before profile_, so both exist when the body installs one into the other.
// Both are children of this object and are deleted after the destructor's body has run.
SafePreviewProfile::SafePreviewProfile(QObject *parent)
    : QObject(parent)
    , layers_(new PreviewLayers(this))
    // A profile without a storage name is off the record.
    , profile_(new QWebEngineProfile(this))
{
    Q_ASSERT(profile_->isOffTheRecord());
    layers_->installInto(*profile_);
    lockDown(profile_->settings());
    // The request is cancelled inside the handler, before the count goes up, and nothing is
    // written to disk on its behalf.
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *download) {
        download->cancel();
        ++downloadsCancelled_;
    });
}

SafePreviewProfile::~SafePreviewProfile()
{
    // The handlers and the interceptor go with their layers object; the
    // profile must not refer to them by then.
    PreviewLayers::removeFrom(*profile_);
}

// This accessor and the two after it are defined here because the header only forward-declares
// PreviewLayers.
InlineImageHandler *SafePreviewProfile::inlineImages() const
{
    return layers_->inlineImages();
}

PreviewDocumentHandler *SafePreviewProfile::documents() const
{
    return layers_->documents();
}

PreviewRequestInterceptor *SafePreviewProfile::interceptor() const
{
    return layers_->interceptor();
}

// Works on whichever settings object it is given, so the profile and the page share one list.
void SafePreviewProfile::lockDown(QWebEngineSettings *settings)
{
    using S = QWebEngineSettings;
    // An attribute added here needs its QML name in settingsOff of safe_preview_quick_host.cpp as
    // well; nothing ties the two lists together at compile time.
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
    // These two are restrictions, so they are switched on where the list above is switched off.
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    // Not a WebAttribute but a separate policy value, hence its own setter.
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace tolm
