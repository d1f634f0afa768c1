// Blocking every request of the preview but its page and its images.
#include "preview/webengine/preview_request_interceptor.h"

#include "preview/webengine/preview_schemes.h"

#include <QLatin1String>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace tolm {

namespace {

Q_LOGGING_CATEGORY(previewLog, "tolm.preview")

QLatin1String latin1(std::string_view view)
{
    return QLatin1String(view.data(), static_cast<qsizetype>(view.size()));
}

} // namespace

PreviewRequestInterceptor::PreviewRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

bool PreviewRequestInterceptor::allows(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == latin1(PreviewSchemes::page) || scheme == latin1(PreviewSchemes::inlineImage);
}

void PreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (allows(info.requestUrl()))
        return;
    info.block(true);
    ++blocked_;
    // The scheme only: the address may carry a tracking token.
    qCDebug(previewLog, "blocked a %s request of type %d", qPrintable(info.requestUrl().scheme()),
            static_cast<int>(info.resourceType()));
}

} // namespace tolm
