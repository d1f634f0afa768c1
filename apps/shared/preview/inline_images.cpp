// The images of the message on show, looked up by their preview address.
#include "preview/inline_images.h"

#include "preview/url_text.h"

#include <QString>
#include <QUrl>

namespace tolm {

void InlineImages::show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts)
{
    messageId_ = messageId;
    parts_.clear();
    for (const auto &part : parts)
        parts_.try_emplace(part.cid, part);
}

const MessageView::InlinePart *InlineImages::find(const QUrl &url) const
{
    if (!messageId_ || url.isEmpty())
        return nullptr;
    if (url.scheme().toLower() != QLatin1String(scheme.data(), static_cast<qsizetype>(scheme.size())))
        return nullptr;
    // What follows "tolm-cid:", as the address is written.
    const QString address = url.toString(QUrl::FullyEncoded);
    const QStringView rest = QStringView(address).mid(static_cast<qsizetype>(scheme.size()) + 1);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0 || rest.left(slash) != QString::number(*messageId_))
        return nullptr;
    const QStringView written = rest.mid(slash + 1);

    auto found = parts_.end();
    if (const auto decoded = percentDecoded(written))
        found = parts_.find(decoded->toStdString());
    if (found == parts_.end())
        found = parts_.find(written.toString().toStdString());
    if (found == parts_.end() || !found->second.contentType.starts_with("image/"))
        return nullptr;
    return &found->second;
}

} // namespace tolm
