// Serving the inline images of the message on show.
#include "preview/webengine/inline_image_handler.h"

#include <QBuffer>
#include <QByteArray>
#include <QWebEngineUrlRequestJob>

namespace tolm {

InlineImageHandler::InlineImageHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void InlineImageHandler::show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts)
{
    images_.show(messageId, parts);
}

void InlineImageHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const MessageView::InlinePart *part = images_.find(job->requestUrl());
    if (part == nullptr) {
        ++refused_;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    ++served_;
    // The job reads the buffer after this returns; it owns it.
    auto *body = new QBuffer(job);
    body->setData(reinterpret_cast<const char *>(part->data.data()), static_cast<qsizetype>(part->data.size()));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(part->contentType), body);
}

} // namespace tolm
