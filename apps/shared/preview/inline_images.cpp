// The images of the message on show, looked up by their preview address.
#include "preview/inline_images.h"

#include "preview/url_text.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <algorithm>

namespace tolm {

// Empties the map before refilling it, so a pointer that find gave out earlier is dangling after
// this call. The parts are copied in, so the vector passed need not outlive it.
void InlineImages::show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts)
{
    messageId_ = messageId;
    parts_.clear();
    for (const auto &part : parts)
        parts_.try_emplace(part.cid, part);
}

const MessageView::InlinePart *InlineImages::find(const QUrl &url) const
{
    // No message is set until the first show, so nothing is found before it.
    if (!messageId_ || url.isEmpty())
        return nullptr;
    if (url.scheme().toLower() != QLatin1String(scheme.data(), static_cast<qsizetype>(scheme.size())))
        return nullptr;
    // What follows "tolm-cid:", as the address is written.
    const QString address = url.toString(QUrl::FullyEncoded);
    const QStringView rest = QStringView(address).mid(static_cast<qsizetype>(scheme.size()) + 1);
    const qsizetype slash = rest.indexOf(u'/');
    // The id is compared as text: for message 42, "42/logo" matches but "042/logo" does not.
    if (slash < 0 || rest.left(slash) != QString::number(*messageId_))
        return nullptr;
    const QStringView written = rest.mid(slash + 1);

    auto found = parts_.end();
    if (const auto decoded = percentDecoded(written))
        found = parts_.find(decoded->toStdString());
    // Second try with the address as written, for a content id that itself holds an escape such as
    // "a%20b", or when decoding gave nothing.
    if (found == parts_.end())
        found = parts_.find(written.toString().toStdString());
    if (found == parts_.end() || !found->second.contentType.starts_with("image/"))
        return nullptr;
    return &found->second;
}

bool InlineImages::imageLeftOutForSize(const MessageView &view, QStringView page)
{
    // A local instance applies the same lookup rules as find does for the page, without touching
    // the message on show.
    InlineImages carried;
    carried.show(view.messageId, view.inlineParts());
    const QString prefix = QString::fromLatin1(scheme.data(), static_cast<qsizetype>(scheme.size())) + u':' +
                           QString::number(view.messageId) + u'/';
    bool missing = false;
    for (qsizetype at = page.indexOf(prefix); at >= 0 && !missing; at = page.indexOf(prefix, at + 1)) {
        // The page writes an address inside double quotes (an attribute,
        // its "&", "<" and ">" as references), or single ones or none in CSS.
        qsizetype end = at + prefix.size();
        while (end < page.size() && page[end] != u'"' && page[end] != u'\'' && page[end] != u')' &&
               !page[end].isSpace())
            ++end;
        QString address = page.mid(at, end - at).toString();
        address.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
        address.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
        // "&amp;" goes last: "&amp;lt;" must become "&lt;", while the other order would turn it
        // into "<".
        address.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
        missing = carried.find(QUrl(address)) == nullptr;
    }
    if (!missing)
        return false;
    std::size_t used = 0;
    for (const MessageView::InlinePart &part : view.inlineParts())
        used += part.data.size();
    // The subtraction is unsigned and would wrap once the budget is exceeded. With 6 MiB used, 2
    // MiB are left: a 3 MiB image attachment counts, one of exactly 2 MiB does not.
    const std::size_t left = used < engineBudget ? engineBudget - used : 0;
    return std::any_of(view.attachments.begin(), view.attachments.end(), [left](const MessageView::Attachment &a) {
        // The size is tested before the cast, which would turn a negative one into a huge number.
        return a.contentType.starts_with("image/") && a.size > 0 && static_cast<std::size_t>(a.size) > left;
    });
}

} // namespace tolm
