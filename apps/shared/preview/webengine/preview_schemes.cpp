// Registering the preview's URL schemes with the web engine.
#include "preview/webengine/preview_schemes.h"

#include "preview/inline_images.h"
#include "preview/safe_preview.h"

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlScheme>

namespace tolm {

static_assert(PreviewSchemes::inlineImage == InlineImages::scheme);
static_assert(PreviewSchemes::link == SafePreview::linkScheme);

void PreviewSchemes::registerSchemes()
{
    for (const auto name : {page, inlineImage, link}) {
        QWebEngineUrlScheme scheme(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Secure, so that the page's images from "tolm-cid:" are not mixed
        // content; no local or cross-origin access flags.
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

QUrl PreviewSchemes::pageUrl(std::int64_t messageId)
{
    return QUrl(QStringLiteral("%1:message/%2").arg(QLatin1String(page.data(), static_cast<qsizetype>(page.size()))).arg(messageId));
}

} // namespace tolm
