// MessagePreviewModel: loading the selected message, and the safe web
// preview of its HTML body.
#include "message_preview_model.h"

#include "search_texts.h"

#include "app_model.h"
#include "preview/webengine/safe_preview_quick_host.h"
#include "services/log_categories.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFuture>

namespace tolm {

namespace {

std::function<bool(const QUrl &)> &linkOpener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

QString text(const std::optional<std::string> &value)
{
    return value ? QString::fromStdString(*value) : QString();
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
    // The continuation runs on the application object (a context that
    // outlives every load) and checks that this model still exists.
    m_app->readMessage(id).then(QCoreApplication::instance(), [guard = QPointer<MessagePreviewModel>(this), this,
                                                              generation, id](QFuture<Result<MessageView>> future) {
        if (!guard || generation != m_generation)
            return;
        if (future.resultCount() == 0 || !future.result()) {
            if (future.resultCount() > 0)
                qCWarning(appLog, "message %lld could not be read for the preview: %s", static_cast<long long>(id),
                          future.result().error().description().c_str());
            setFailed(true);
            return;
        }
        MessageView view = future.result().value();
        if (view.html && !m_host) {
            // The preview's one web profile, made at its first HTML message.
            m_host = new SafePreviewQuickHost(this);
            connect(m_host, &SafePreviewQuickHost::linkActivated, this, &MessagePreviewModel::linkActivated);
            emit hostChanged();
        }
        m_view = std::move(view);
        emit messageChanged();
        emit bodyChanged();
        emit stateChanged();
        present();
    });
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
    return m_view && m_view->html && !m_showPlain && m_host != nullptr;
}

bool MessagePreviewModel::canTogglePlain() const
{
    return m_view && m_view->html && m_view->text;
}

QVariant MessagePreviewModel::subject() const
{
    if (m_view && m_view->subject)
        return QString::fromStdString(*m_view->subject);
    return {};
}

QString MessagePreviewModel::from() const
{
    return m_view ? text(m_view->from) : QString();
}

QString MessagePreviewModel::to() const
{
    return m_view ? text(m_view->to) : QString();
}

QString MessagePreviewModel::cc() const
{
    return m_view ? text(m_view->cc) : QString();
}

QString MessagePreviewModel::date() const
{
    return m_view ? text(m_view->date) : QString();
}

QVariant MessagePreviewModel::plainText() const
{
    if (m_view && m_view->text)
        return QString::fromStdString(*m_view->text);
    return {};
}

QVariantList MessagePreviewModel::attachments() const
{
    QVariantList list;
    if (!m_view)
        return list;
    for (const MessageView::Attachment &attachment : m_view->attachments) {
        const QString name = attachment.name ? QString::fromStdString(*attachment.name)
                                             : QString::fromStdString(attachment.contentType);
        list.append(QVariantMap{
            {QStringLiteral("index"), attachment.index},
            {QStringLiteral("name"), name},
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
    if (!htmlShown())
        return;
    const std::pair<std::int64_t, std::string> shown{m_view->messageId, *m_view->html};
    if (m_loaded == shown)
        return;
    if (!m_host->showMessage(m_view->messageId, QString::fromStdString(*m_view->html), m_view->inlineParts()))
        return;
    m_loaded = shown;
    ++m_pagesShown;
    emit pagesShownChanged();
}

bool MessagePreviewModel::openLink(const QUrl &url)
{
    return linkOpener()(url);
}

void MessagePreviewModel::setLinkOpener(std::function<bool(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

} // namespace tolm
