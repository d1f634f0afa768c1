// Serving the preview's page from its own scheme.
#include "preview/webengine/preview_document_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace tolm {

PreviewDocumentHandler::PreviewDocumentHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void PreviewDocumentHandler::setDocument(const QUrl &url, const QByteArray &html)
{
    url_ = url;
    html_ = html;
}

void PreviewDocumentHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (url_.isEmpty() || job->requestUrl() != url_ || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(html_);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
}

} // namespace tolm
