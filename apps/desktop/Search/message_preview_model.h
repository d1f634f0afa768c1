// MessagePreviewModel: the message preview's state. It reads the selected
// message through the engine of this process (AppModel::readMessage), one
// load per selected id, keyed by a generation so that only the newest
// selection's message (or failure) is applied. The safe page of an HTML
// body is made on the bridge's pool too (SafePreview::document), so the
// window keeps answering while a large message is read and sanitized: the
// state stays "loading" until both are done. An HTML body that cannot be
// made safe shows the message's text instead (htmlRefused), never another
// message's page. The safe web preview is made once, at the first message
// with an HTML body, and a page is loaded into it only when the shown page
// changes. Clicked links come back as linkActivated, and open only through
// openLink. Each new message lets go of the previous one's page and bodies.
// While assistive technology reads the window, a large page is shown as its
// text (largeShownAsText; SafePreview::showsAsText), the message's own text
// or else the page's, until the user turns off "Plain Text".
//
// GUI thread.
#pragma once

#include "app_model_type.h"

#include "bridge/message_view.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqml.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tolm {

class SafePreviewQuickHost;

class MessagePreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(qint64 hitId READ hitId WRITE setHitId NOTIFY hitIdChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool showPlain READ showPlain WRITE setShowPlain NOTIFY showPlainChanged)
    Q_PROPERTY(bool htmlShown READ htmlShown NOTIFY bodyChanged)
    Q_PROPERTY(bool htmlRefused READ htmlRefused NOTIFY messageChanged)
    Q_PROPERTY(bool canTogglePlain READ canTogglePlain NOTIFY messageChanged)
    Q_PROPERTY(bool largeShownAsText READ largeShownAsText NOTIFY bodyChanged)
    Q_PROPERTY(qint64 messageId READ messageId NOTIFY messageChanged)
    Q_PROPERTY(QVariant subject READ subject NOTIFY messageChanged)
    Q_PROPERTY(QString from READ from NOTIFY messageChanged)
    Q_PROPERTY(QString to READ to NOTIFY messageChanged)
    Q_PROPERTY(QString cc READ cc NOTIFY messageChanged)
    Q_PROPERTY(QString date READ date NOTIFY messageChanged)
    Q_PROPERTY(QVariant plainText READ plainText NOTIFY messageChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY messageChanged)
    Q_PROPERTY(bool imageLeftOut READ imageLeftOut NOTIFY messageChanged)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY messageChanged)
    Q_PROPERTY(QObject *host READ hostObject NOTIFY hostChanged)
    Q_PROPERTY(int pagesShown READ pagesShown NOTIFY pagesShownChanged)

public:
    explicit MessagePreviewModel(QObject *parent = nullptr);
    ~MessagePreviewModel() override;

    AppModel *appModel() const { return m_app; }
    void setAppModel(AppModel *app);
    qint64 hitId() const { return m_hitId; }
    void setHitId(qint64 id);

    // "none" (no hit), "message", "failed" or "loading".
    QString state() const;
    bool showPlain() const { return m_showPlain; }
    void setShowPlain(bool on);
    bool htmlShown() const;
    // The message has an HTML body that could not be made safe: its text
    // is shown.
    bool htmlRefused() const { return m_view && m_hasHtml && m_page.isNull(); }
    bool canTogglePlain() const;
    // The page is large and was shown as text because assistive technology
    // reads the window, and the text is on show.
    bool largeShownAsText() const { return m_view && m_largeAsText && m_showPlain; }
    qint64 messageId() const { return m_view ? m_view->messageId : -1; }
    QVariant subject() const;
    QString from() const;
    QString to() const;
    QString cc() const;
    QString date() const;
    QVariant plainText() const;
    bool truncated() const { return m_view && m_view->truncated; }
    // The HTML body shows an image that the message view left out for its
    // size (InlineImages::imageLeftOutForSize); it is among the attachments.
    bool imageLeftOut() const { return m_view && m_imageLeftOut; }
    QVariantList attachments() const;
    SafePreviewQuickHost *host() const { return m_host; }
    QObject *hostObject() const;
    // Pages loaded into the web view so far.
    int pagesShown() const { return m_pagesShown; }

    // A new web view of the HTML body (QML WebEngineView): gives it the
    // host's profile and shows the message in it.
    Q_INVOKABLE bool attachView(QObject *view);
    // Shows the current message's HTML in the attached view unless that
    // page is shown already.
    Q_INVOKABLE void present();
    // What the question before opening a link shows of it: its host, in
    // its ASCII form unless that of Unicode is safe to read, and the whole
    // address with every invisible character written as escapes.
    Q_INVOKABLE static QString linkHost(const QUrl &url);
    Q_INVOKABLE static QString linkAddress(const QUrl &url);
    // Of a mailto link, who it writes to, before its address: {to, cc,
    // bcc}, each the addresses of that kind isolated and joined by ", "
    // (empty when there are none).
    Q_INVOKABLE static QVariantMap linkRecipients(const QUrl &url);
    // Opens a link the user confirmed, with the desktop's handler.
    Q_INVOKABLE bool openLink(const QUrl &url);
    // What opens links (QDesktopServices::openUrl unless replaced; tests).
    static void setLinkOpener(std::function<bool(const QUrl &)> opener);
    // What makes the safe page of an HTML body (SafePreview::document
    // unless replaced; tests). Called on a worker thread.
    using DocumentMaker = std::function<std::optional<QString>(const QString &html, std::int64_t messageId)>;
    static void setDocumentMaker(DocumentMaker maker);
    // Whether assistive technology reads the window (QAccessible::isActive
    // unless replaced; tests). Asked at each load.
    static void setAssistiveTechnologyProbe(std::function<bool()> probe);

signals:
    void appModelChanged();
    void hitIdChanged();
    void stateChanged();
    void showPlainChanged();
    void bodyChanged();
    void messageChanged();
    void hostChanged();
    void pagesShownChanged();
    // A link clicked in the HTML body, for the question.
    void linkActivated(const QUrl &url);

private:
    void load();
    void apply(MessageView view, bool hasHtml, QByteArray page, QString pageText, bool largeAsText,
               bool imageLeftOut);
    void setFailed(bool failed);

    QPointer<AppModel> m_app;
    qint64 m_hitId = -1;
    // The shown message, without its HTML body: that lives on as m_page.
    std::optional<MessageView> m_view;
    bool m_hasHtml = false;
    bool m_imageLeftOut = false;
    // The page was large and assistive technology on: the text was shown.
    bool m_largeAsText = false;
    // The text read from the page, when the text of a large page is shown
    // and the message has no text of its own; null otherwise.
    QString m_pageText;
    // The safe page of the HTML body (UTF-8), shared with the web view's
    // page handler; null when there is none or it could not be made.
    QByteArray m_page;
    QVariantList m_attachments;
    bool m_failed = false;
    bool m_showPlain = false;
    std::uint64_t m_generation = 0;
    SafePreviewQuickHost *m_host = nullptr;
    // The generation of the page the web view shows.
    std::optional<std::uint64_t> m_loaded;
    std::uint64_t m_shownGeneration = 0;
    int m_pagesShown = 0;
};

} // namespace tolm
