// The parts of the preview that every preview profile carries, whichever
// host shows the page (a widget page, SafePreviewPage, or a QML
// WebEngineView, SafePreviewQuickHost): the request interceptor, the page's
// scheme handler, the inline-image handler and a handler that refuses every
// "tolm-link:" request (rewritten links are only ever decoded by the
// navigation policy, never fetched).
//
// GUI thread.
#pragma once

#include "preview/webengine/inline_image_handler.h"
#include "preview/webengine/preview_document_handler.h"
#include "preview/webengine/preview_request_interceptor.h"
#include "preview/webengine/preview_schemes.h"

#include <QByteArray>
#include <QObject>
#include <QWebEngineUrlSchemeHandler>

namespace tolm {

class PreviewLayers : public QObject {
    Q_OBJECT
public:
    explicit PreviewLayers(QObject *parent = nullptr);

    InlineImageHandler *inlineImages() const { return inlineImages_; }
    PreviewDocumentHandler *documents() const { return documents_; }
    PreviewRequestInterceptor *interceptor() const { return interceptor_; }

    // Puts the interceptor and the handlers on an off-the-record profile
    // (QWebEngineProfile or QQuickWebEngineProfile), with no disk cache,
    // cookies or spell checking.
    template <typename Profile>
    void installInto(Profile &profile) const
    {
        profile.setHttpCacheType(Profile::MemoryHttpCache);
        profile.setPersistentCookiesPolicy(Profile::NoPersistentCookies);
        profile.setSpellCheckEnabled(false);
        profile.setUrlRequestInterceptor(interceptor_);
        profile.installUrlSchemeHandler(scheme(PreviewSchemes::page), documents_);
        profile.installUrlSchemeHandler(scheme(PreviewSchemes::inlineImage), inlineImages_);
        profile.installUrlSchemeHandler(scheme(PreviewSchemes::link), links_);
    }

    // Takes them off again, before the layers or the profile go.
    template <typename Profile>
    static void removeFrom(Profile &profile)
    {
        profile.removeAllUrlSchemeHandlers();
        profile.setUrlRequestInterceptor(nullptr);
    }

private:
    static QByteArray scheme(std::string_view name)
    {
        return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }

    InlineImageHandler *inlineImages_;
    PreviewDocumentHandler *documents_;
    PreviewRequestInterceptor *interceptor_;
    QWebEngineUrlSchemeHandler *links_;
};

} // namespace tolm
