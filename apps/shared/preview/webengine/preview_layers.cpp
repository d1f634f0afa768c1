// The interceptor and scheme handlers every preview profile carries.
#include "preview/webengine/preview_layers.h"

#include <QWebEngineUrlRequestJob>

namespace tolm {

namespace {

class RefusingHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

PreviewLayers::PreviewLayers(QObject *parent)
    : QObject(parent)
    , inlineImages_(new InlineImageHandler(this))
    , documents_(new PreviewDocumentHandler(this))
    , interceptor_(new PreviewRequestInterceptor(this))
    , links_(new RefusingHandler(this))
{
}

} // namespace tolm
