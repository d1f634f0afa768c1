// MessagePreviewModel: loading the selected message, and the safe web
// preview of its HTML body.
#include "message_preview_model.h"

#include "search_texts.h"

#include "app_model.h"
#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "preview/inline_images.h"
#include "preview/link_address.h"
#include "preview/safe_preview.h"
#include "preview/webengine/safe_preview_quick_host.h"
#include "services/bidi_text.h"
#include "services/log_categories.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

namespace tolm {

namespace {

std::function<bool(const QUrl &)> &linkOpener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

MessagePreviewModel::DocumentMaker &documentMaker()
{
    static MessagePreviewModel::DocumentMaker maker = [](const QString &html, std::int64_t messageId) {
        return SafePreview::document(html, messageId);
    };
    return maker;
}

std::function<bool()> &assistiveTechnologyProbe()
{
    static std::function<bool()> probe = [] { return QAccessible::isActive(); };
    return probe;
}

QString text(const std::optional<std::string> &value)
{
    return value ? QString::fromStdString(*value) : QString();
}

QVariantList attachmentList(const MessageView &view)
{
    QVariantList list;
    for (const MessageView::Attachment &attachment : view.attachments) {
        // The name as it is saved, its format characters gone, and isolated
        // so that it reorders nothing around it. A name with nothing left
        // to see gives way to the content type, as a missing one does.
        QString name = bidi::withoutFormatCharacters(text(attachment.name));
        if (name.trimmed().isEmpty())
            name = bidi::withoutFormatCharacters(QString::fromStdString(attachment.contentType));
        list.append(QVariantMap{
            {QStringLiteral("index"), attachment.index},
            {QStringLiteral("name"), bidi::isolated(name)},
            {QStringLiteral("hasName"), attachment.name.has_value()},
            {QStringLiteral("fileName"),
             AppModel::suggestedAttachmentName(text(attachment.name), attachment.index)},
            {QStringLiteral("size"), QVariant::fromValue<qint64>(attachment.size)},
            {QStringLiteral("sizeText"), searchtext::byteCount(attachment.size)},
            {QStringLiteral("symbol"), searchtext::attachmentSymbol(name)},
            {QStringLiteral("pdf"), name.toLower().endsWith(QStringLiteral(".pdf"))}});
    }
    return list;
}

} // namespace

MessagePreviewModel::MessagePreviewModel(QObject *parent)
    : QObject(parent)
{
}

MessagePreviewModel::~MessagePreviewModel() = default;

void MessagePreviewModel::setAppModel(AppModel *app)
{
    if (m_app == app)
        return;
    m_app = app;
    emit appModelChanged();
    load();
}

void MessagePreviewModel::setHitId(qint64 id)
{
    if (m_hitId == id)
        return;
    m_hitId = id;
    emit hitIdChanged();
    load();
}

void MessagePreviewModel::load()
{
    // Every change of the selected id starts a new load; an older one that
    // comes back later is dropped.
    const std::uint64_t generation = ++m_generation;
    setFailed(false);
    setShowPlain(false);
    emit stateChanged();
    if (m_hitId < 0 || !m_app)
        return;
    const qint64 id = m_hitId;
    const bool assistiveTechnology = assistiveTechnologyProbe()();
    // A read that ends without a reply (the application model went) fails
    // the preview as a failed read does.
    const QPointer<MessagePreviewModel> guard(this);
    auto readFailed = [this, generation] {
        if (generation == m_generation)
            setFailed(true);
    };
    continueOn(m_app->readMessage(id), this,
               [guard, this, generation, id, assistiveTechnology, readFailed](Result<MessageView> read) {
        if (generation != m_generation)
            return;
        if (!read) {
            qCWarning(appLog, "message %lld could not be read for the preview: %s", static_cast<long long>(id),
                      read.error().description().c_str());
            readFailed();
            return;
        }
        MessageView view = std::move(read).value();
        if (!view.html) {
            apply(std::move(view), false, {}, {}, false, false);
            return;
        }
        // The safe page is made on the bridge's pool; it comes back by a
        // queued call to the application object, which checks again that
        // this model exists and still wants it.
        (void)QtConcurrent::run(&TolmCore::pool(), [guard, generation, assistiveTechnology,
                                                    view = std::move(view)]() mutable {
            const QString html = QString::fromStdString(*view.html);
            // The HTML lives on only as its safe page.
            view.html.reset();
            QByteArray page;
            QString pageText;
            bool imageLeftOut = false;
            bool largeAsText = false;
            if (auto document = documentMaker()(html, view.messageId)) {
                imageLeftOut = InlineImages::imageLeftOutForSize(view, *document);
                page = document->toUtf8();
                largeAsText = SafePreview::showsAsText(page.size(), assistiveTechnology);
                // A message without a text of its own shows the page's;
                // a page without text (pictures only) stays a page.
                if (largeAsText && !view.text) {
                    pageText = SafePreview::readableText(*document);
                    if (pageText.isEmpty()) {
                        largeAsText = false;
                        pageText = QString();
                    }
                }
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, generation, view = std::move(view), page = std::move(page), pageText = std::move(pageText),
                 largeAsText, imageLeftOut]() mutable {
                    if (guard && generation == guard->m_generation)
                        guard->apply(std::move(view), true, std::move(page), std::move(pageText), largeAsText,
                                     imageLeftOut);
                },
                Qt::QueuedConnection);
        });
    }, readFailed);
}

void MessagePreviewModel::apply(MessageView view, bool hasHtml, QByteArray page, QString pageText,
                                bool largeAsText, bool imageLeftOut)
{
    m_hasHtml = hasHtml;
    m_imageLeftOut = imageLeftOut;
    m_largeAsText = largeAsText;
    m_pageText = std::move(pageText);
    if (m_largeAsText)
        qCInfo(appLog, "message %lld: its page of %lld bytes is shown as text while assistive technology is on",
               static_cast<long long>(view.messageId), static_cast<long long>(page.size()));
    if (m_hasHtml && page.isNull())
        qCWarning(appLog, "the HTML of message %lld could not be made safe; its text is shown",
                  static_cast<long long>(view.messageId));
    if (m_hasHtml && !page.isNull() && !m_host) {
        // The preview's one web profile, made at its first HTML message.
        m_host = new SafePreviewQuickHost(this);
        connect(m_host, &SafePreviewQuickHost::linkActivated, this, &MessagePreviewModel::linkActivated);
        emit hostChanged();
    }
    m_attachments = attachmentList(view);
    m_view = std::move(view);
    m_page = std::move(page);
    m_shownGeneration = m_generation;
    // Before the body is laid out: the page is not loaded first.
    setShowPlain(m_largeAsText);
    emit messageChanged();
    emit bodyChanged();
    emit stateChanged();
    present();
    // The previous message's page and bodies are gone now; what the
    // allocator kept of them goes back to the system.
    malloc_trim(0);
}

void MessagePreviewModel::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit stateChanged();
}

QString MessagePreviewModel::state() const
{
    if (m_hitId < 0)
        return QStringLiteral("none");
    if (m_view && m_view->messageId == m_hitId)
        return QStringLiteral("message");
    if (m_failed)
        return QStringLiteral("failed");
    return QStringLiteral("loading");
}

void MessagePreviewModel::setShowPlain(bool on)
{
    if (m_showPlain == on)
        return;
    m_showPlain = on;
    emit showPlainChanged();
    emit bodyChanged();
}

bool MessagePreviewModel::htmlShown() const
{
    return m_view && m_hasHtml && !m_page.isNull() && !m_showPlain && m_host != nullptr;
}

bool MessagePreviewModel::canTogglePlain() const
{
    return m_view && m_hasHtml && !m_page.isNull() && (m_view->text || !m_pageText.isNull());
}

QVariant MessagePreviewModel::subject() const
{
    if (m_view && m_view->subject)
        return bidi::isolated(QString::fromStdString(*m_view->subject));
    return {};
}

QString MessagePreviewModel::from() const
{
    return m_view ? bidi::isolatedAddresses(text(m_view->from)) : QString();
}

QString MessagePreviewModel::to() const
{
    return m_view ? bidi::isolatedAddresses(text(m_view->to)) : QString();
}

QString MessagePreviewModel::cc() const
{
    return m_view ? bidi::isolatedAddresses(text(m_view->cc)) : QString();
}

QString MessagePreviewModel::date() const
{
    return m_view ? text(m_view->date) : QString();
}

QVariant MessagePreviewModel::plainText() const
{
    if (m_view && m_view->text)
        return QString::fromStdString(*m_view->text);
    if (m_view && !m_pageText.isNull())
        return m_pageText;
    return {};
}

QVariantList MessagePreviewModel::attachments() const
{
    return m_attachments;
}

QObject *MessagePreviewModel::hostObject() const
{
    return m_host;
}

bool MessagePreviewModel::attachView(QObject *view)
{
    if (!m_host || !m_host->attach(view))
        return false;
    // A new view shows nothing yet.
    m_loaded.reset();
    present();
    return true;
}

void MessagePreviewModel::present()
{
    if (!htmlShown() || m_loaded == m_shownGeneration)
        return;
    m_host->showDocument(m_view->messageId, m_page, m_view->inlineParts());
    m_loaded = m_shownGeneration;
    ++m_pagesShown;
    emit pagesShownChanged();
}

QString MessagePreviewModel::linkHost(const QUrl &url)
{
    return tolm::linkAddress(url).host;
}

QString MessagePreviewModel::linkAddress(const QUrl &url)
{
    return tolm::linkAddress(url).address;
}

QVariantMap MessagePreviewModel::linkRecipients(const QUrl &url)
{
    const LinkAddress shown = tolm::linkAddress(url);
    // Each isolated: a right-to-left domain cannot take the commas between
    // its neighbours along.
    const auto joined = [](const QStringList &addresses) {
        QStringList isolated;
        for (const QString &address : addresses)
            isolated << bidi::isolated(address);
        return isolated.join(QStringLiteral(", "));
    };
    return {{QStringLiteral("to"), joined(shown.to)},
            {QStringLiteral("cc"), joined(shown.cc)},
            {QStringLiteral("bcc"), joined(shown.bcc)}};
}

bool MessagePreviewModel::openLink(const QUrl &url)
{
    return linkOpener()(url);
}

void MessagePreviewModel::setLinkOpener(std::function<bool(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

void MessagePreviewModel::setDocumentMaker(DocumentMaker maker)
{
    documentMaker() = std::move(maker);
}

void MessagePreviewModel::setAssistiveTechnologyProbe(std::function<bool()> probe)
{
    assistiveTechnologyProbe() = std::move(probe);
}

} // namespace tolm
