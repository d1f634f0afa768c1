// The web-engine profile of one preview view: off the record (no cookies,
// cache or storage outlive it), with the request interceptor, the page and
// inline-image scheme handlers, a handler that refuses every "tolm-link:"
// request, and settings that leave the page inert: JavaScript, script windows,
// plugins, the PDF viewer, WebGL and 2D acceleration, local-content access,
// DNS prefetch, hyperlink auditing, page icons, error pages and navigation on
// drop off; media only on a user's gesture; unknown URL schemes refused rather
// than handed to the desktop. Downloads are cancelled as they are requested.
//
// One profile per preview page (its handlers hold the one message on show);
// it must outlive the page. The schemes must have been registered
// (PreviewSchemes::registerSchemes) before the application object.
//
// GUI thread.
#pragma once

#include <QObject>

class QWebEngineProfile;
class QWebEngineSettings;

namespace tolm {

class InlineImageHandler;
class PreviewDocumentHandler;
class PreviewLayers;
class PreviewRequestInterceptor;

class SafePreviewProfile : public QObject {
    Q_OBJECT
public:
    explicit SafePreviewProfile(QObject *parent = nullptr);
    ~SafePreviewProfile() override;

    QWebEngineProfile *profile() const { return profile_; }
    InlineImageHandler *inlineImages() const;
    PreviewDocumentHandler *documents() const;
    PreviewRequestInterceptor *interceptor() const;

    // The locked-down settings, applied to the profile's settings; a page
    // applies them to its own as well.
    static void lockDown(QWebEngineSettings *settings);

    // Downloads cancelled so far.
    int downloadsCancelled() const { return downloadsCancelled_; }

private:
    PreviewLayers *layers_;
    QWebEngineProfile *profile_;
    int downloadsCancelled_ = 0;
};

} // namespace tolm
