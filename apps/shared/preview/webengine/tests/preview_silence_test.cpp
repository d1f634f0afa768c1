// The safe preview in a real web engine: hostile messages stay silent on the
// network, run no script and never move the page; link clicks reach the
// window's signal instead of navigating; the message's own images show.
//
// Every address in the fixtures points at a TCP listener on 127.0.0.1 that
// counts connections. A control page (the same fixture, unsanitized, in a
// plain profile with JavaScript on) must reach the listener, so the silence
// of the preview proves the layers, not a broken fixture.
#include "preview/webengine/inline_image_handler.h"
#include "preview/webengine/preview_document_handler.h"
#include "preview/webengine/preview_request_interceptor.h"
#include "preview/webengine/preview_schemes.h"
#include "preview/webengine/safe_navigation_policy.h"
#include "preview/webengine/safe_preview_page.h"
#include "preview/webengine/safe_preview_profile.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

// Counts the connections made to it and notes each request line.
class HitCounter : public QObject {
public:
    HitCounter()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                ++connections_;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->canReadLine())
                        requests_ << QString::fromLatin1(socket->readLine()).trimmed();
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("no loopback listener");
    }

    QString origin() const { return u"http://127.0.0.1:%1"_s.arg(server_.serverPort()); }
    int connections() const { return connections_; }
    QStringList requests() const { return requests_; }
    void reset()
    {
        connections_ = 0;
        requests_.clear();
    }

private:
    QTcpServer server_;
    int connections_ = 0;
    QStringList requests_;
};

// A message that tries every way of reaching the network, of running script
// and of moving the page. H stands for the listener's origin.
const QString hostileMessage = uR"html(<!doctype html><html><head>
<meta http-equiv="refresh" content="0;url=H/meta-refresh">
<base href="H/base/">
<link rel="stylesheet" href="H/link-stylesheet.css">
<link rel="preconnect" href="H/">
<link rel="dns-prefetch" href="H/">
<link rel="prefetch" href="H/prefetch">
<link rel="icon" href="H/favicon.ico">
<style>@import url("H/import.css"); body { background: url(H/css-url.png); }
@font-face { font-family: f; src: url(H/font.woff); } p { font-family: f; }</style>
<script src="H/script.js"></script>
<script>document.title = "script ran"; new Image().src = "H/script-image";</script>
</head><body onload="document.title='body onload ran'">
<p id="marker">hostile fixture</p>
<img src="H/img.png" loading="eager">
<img srcset="H/srcset.png 1x, H/srcset-2x.png 2x">
<picture><source srcset="H/picture-source.png"><img src="H/picture-img.png"></picture>
<img id="cid-image" src="cid:logo" onload="document.title='image onload ran'">
<img id="other-message" src="tolm-cid:7/logo">
<img src="cid:missing" onerror="document.title='onerror ran'">
<input type="image" src="H/input-image.png">
<div style="background-image:url('H/inline-style.png')">styled</div>
<table background="H/table-background.png"><tr><td>cell</td></tr></table>
<iframe src="H/iframe"></iframe>
<iframe srcdoc="<img src='H/srcdoc-img.png'>"></iframe>
<object data="H/object"></object>
<embed src="H/embed">
<svg width="10" height="10"><image href="H/svg-image.png" width="10" height="10"/></svg>
<video autoplay muted src="H/video.mp4" poster="H/poster.png"></video>
<audio autoplay src="H/audio.mp3"></audio>
<form id="form" action="H/form" method="post"><input name="q" value="x"><button id="submit">Send</button></form>
<a id="web" href="https://example.com/path?q=1">web link</a>
<a id="blank" href="H/blank" target="_blank">new window link</a>
<a id="ping" href="mailto:ann@example.org" ping="H/ping">ping link</a>
<a id="script" href="javascript:document.title='javascript link ran'">script link</a>
<a id="data" href="data:text/html,<b>data link</b>">data link</a>
<a id="download" href="H/download" download>download link</a>
<a id="file" href="file:///etc/passwd">file link</a>
<a id="custom" href="unknown-scheme:x">unknown scheme link</a>
<a id="self" href="tolm-preview:message/42">self link</a>
</body></html>)html"_s;

std::vector<std::uint8_t> pngImage()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool waitForLoad(QSignalSpy &finished)
{
    if (finished.isEmpty() && !finished.wait(30000))
        return false;
    return finished.takeFirst().at(0).toBool();
}

// Runs script in the application's own world (page script stays off).
QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    QEventLoop loop;
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Lets the page run on: refreshes, autoplay, late loads.
void settle(int milliseconds = 1500)
{
    QTest::qWait(milliseconds);
}

class SafePreviewPageTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hits = new HitCounter;
        profile = new SafePreviewProfile;
        page = new SafePreviewPage(profile);
        view = new QWebEngineView;
        view->setPage(page);
        view->resize(1000, 1400);
        view->show();
    }

    static void TearDownTestSuite()
    {
        delete view;
        delete page;
        delete profile;
        delete hits;
    }

    void SetUp() override { hits->reset(); }

    static QString fixture() { return QString(hostileMessage).replace(u"H/"_s, hits->origin() + u"/"_s); }

    // Shows message 42 and waits for it.
    static void showHostileMessage()
    {
        QSignalSpy finished(page, &QWebEnginePage::loadFinished);
        ASSERT_TRUE(page->showMessage(42, fixture(), {{"logo", "image/png", pngImage()}}));
        ASSERT_TRUE(waitForLoad(finished));
        ASSERT_EQ(evaluate(*page, u"document.getElementById('marker').textContent"_s).toString(),
                  u"hostile fixture"_s);
    }

    static QPoint centreOf(const QString &id)
    {
        const QVariantList box =
            evaluate(*page, u"(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                            u"return [r.left + r.width / 2, r.top + r.height / 2];})()"_s.arg(id))
                .toList();
        if (box.size() != 2)
            return {};
        return QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
    }

    static void click(const QString &id, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at = centreOf(id);
        ASSERT_FALSE(at.isNull()) << id.toStdString();
        // Apart from the previous click, so the two are not read as one
        // double click.
        QTest::qWait(600);
        QTest::mouseClick(view->focusProxy(), button, {}, at);
    }

    static inline HitCounter *hits = nullptr;
    static inline SafePreviewProfile *profile = nullptr;
    static inline SafePreviewPage *page = nullptr;
    static inline QWebEngineView *view = nullptr;
};

TEST_F(SafePreviewPageTest, ControlPageWithoutTheLayersReachesTheListener)
{
    // The same fixture, unsanitized, served the same way but in a plain
    // off-the-record profile with script on and every navigation allowed.
    QWebEngineProfile plainProfile;
    PreviewDocumentHandler documents;
    plainProfile.installUrlSchemeHandler("tolm-preview", &documents);
    const QUrl url = PreviewSchemes::pageUrl(1);
    documents.setDocument(url, fixture().toUtf8());
    {
        QWebEnginePage plainPage(&plainProfile);
        plainPage.load(url);
        QTRY_VERIFY_WITH_TIMEOUT(hits->connections() > 0, 30000);
        settle();
    }
    EXPECT_GT(hits->connections(), 3) << hits->requests().join(u", "_s).toStdString();
    plainProfile.removeAllUrlSchemeHandlers();
}

TEST_F(SafePreviewPageTest, HostileMessageStaysSilentRunsNoScriptAndStaysPut)
{
    QSignalSpy started(page, &QWebEnginePage::loadStarted);
    const int servedBefore = profile->inlineImages()->served();
    const int refusedBefore = profile->inlineImages()->refused();
    showHostileMessage();
    settle();

    EXPECT_EQ(hits->connections(), 0) << hits->requests().join(u", "_s).toStdString();
    EXPECT_EQ(page->url(), PreviewSchemes::pageUrl(42));
    EXPECT_EQ(started.count(), 1) << "the page loaded something besides itself";
    EXPECT_EQ(evaluate(*page, u"document.title"_s).toString(), QString()) << "page script ran";
    // The page keeps its content-security policy.
    EXPECT_EQ(evaluate(*page, u"document.querySelector('meta[http-equiv=Content-Security-Policy]') !== null"_s)
                  .toBool(),
              true);
    // The message's own image shows, fetched once; the image written for
    // message 7 and the unknown content id are refused.
    EXPECT_EQ(evaluate(*page, u"document.getElementById('cid-image').naturalWidth"_s).toInt(), 4);
    EXPECT_EQ(profile->inlineImages()->served() - servedBefore, 1);
    EXPECT_EQ(profile->inlineImages()->refused() - refusedBefore, 2);
    EXPECT_EQ(evaluate(*page, u"document.getElementById('other-message').naturalWidth"_s).toInt(), 0);
}

TEST_F(SafePreviewPageTest, UnsanitizedHtmlStaysSilentBehindTheEngineLayers)
{
    // The hostile message as it is, without the sanitizer and without the
    // page's policy: the interceptor, the settings and the navigation policy
    // alone keep it silent and in place.
    const int blockedBefore = profile->interceptor()->blocked();
    const int cancelledBefore = page->policy()->cancelled();
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    QSignalSpy urlChanges(page, &QWebEnginePage::urlChanged);
    page->showDocument(45, fixture(), {});
    ASSERT_TRUE(waitForLoad(finished));
    settle();

    EXPECT_EQ(hits->connections(), 0) << hits->requests().join(u", "_s).toStdString();
    EXPECT_GT(profile->interceptor()->blocked(), blockedBefore) << "nothing reached the interceptor";
    EXPECT_GT(page->policy()->cancelled(), cancelledBefore) << "the refresh was not tried";
    EXPECT_EQ(page->url(), PreviewSchemes::pageUrl(45));
    EXPECT_EQ(urlChanges.count(), 1);
    EXPECT_EQ(evaluate(*page, u"document.title"_s).toString(), QString()) << "page script ran";
}

TEST_F(SafePreviewPageTest, LinkClicksReachTheWindowAndNeverNavigate)
{
    showHostileMessage();
    QSignalSpy links(page, &SafePreviewPage::linkActivated);
    // The web engine reports a load as started before the policy is asked,
    // so a cancelled navigation shows as a failed load; a successful one, or
    // a new address, is a navigation.
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    QSignalSpy urlChanges(page, &QWebEnginePage::urlChanged);
    const int cancelledBefore = page->policy()->cancelled();
    const int blockedBefore = profile->interceptor()->blocked();

    struct Handed {
        const char *id;
        Qt::MouseButton button;
        QString target;
    };
    const Handed handed[] = {
        {"web", Qt::LeftButton, u"https://example.com/path?q=1"_s},
        // A link with a target asks for a new window, so does a middle
        // click: not opened, handed over.
        {"blank", Qt::LeftButton, hits->origin() + u"/blank"_s},
        {"web", Qt::MiddleButton, u"https://example.com/path?q=1"_s},
        // The ping goes nowhere; the link itself is handed over.
        {"ping", Qt::LeftButton, u"mailto:ann@example.org"_s},
        // A download link to another origin is an ordinary link.
        {"download", Qt::LeftButton, hits->origin() + u"/download"_s},
    };
    for (const auto &link : handed) {
        click(QString::fromLatin1(link.id), link.button);
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
        EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(link.target)) << link.id;
    }

    // Script, data, file and unknown-scheme links and the page's own
    // address: nothing is handed over, nothing loads.
    for (const QString &id : {u"script"_s, u"data"_s, u"file"_s, u"custom"_s, u"self"_s})
        click(id);
    settle();
    for (const auto &link : links)
        ADD_FAILURE() << "handed over " << link.at(0).toUrl().toString().toStdString();
    EXPECT_GE(page->policy()->cancelled() - cancelledBefore, 5);
    EXPECT_EQ(urlChanges.count(), 0) << "the page navigated";
    for (const auto &load : finished)
        EXPECT_FALSE(load.at(0).toBool()) << "a navigation finished";
    EXPECT_EQ(page->url(), PreviewSchemes::pageUrl(42));
    EXPECT_EQ(evaluate(*page, u"document.title"_s).toString(), QString());
    EXPECT_EQ(evaluate(*page, u"document.getElementById('marker').textContent"_s).toString(), u"hostile fixture"_s);
    EXPECT_EQ(hits->connections(), 0) << hits->requests().join(u", "_s).toStdString();
    EXPECT_EQ(profile->interceptor()->blocked(), blockedBefore) << "a load got past the policy";
}

TEST_F(SafePreviewPageTest, ServesAPageLargerThanADataUrlMayBe)
{
    // setHtml refuses more than 2 MB; the page's own scheme does not.
    const QString paragraph = u"<p>"_s + QString(1000, u'x') + u"</p>"_s;
    QString html;
    for (int i = 0; i < 3000; ++i)
        html += paragraph;
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    ASSERT_TRUE(page->showMessage(43, html, {}));
    ASSERT_TRUE(waitForLoad(finished));
    EXPECT_EQ(evaluate(*page, u"document.getElementsByTagName('p').length"_s).toInt(), 3000);
    EXPECT_EQ(page->url(), PreviewSchemes::pageUrl(43));
}

TEST_F(SafePreviewPageTest, HtmlThatCannotBeSanitizedLoadsNothing)
{
    QSignalSpy started(page, &QWebEnginePage::loadStarted);
    QString broken = u"<script>alert(1)</script>"_s;
    broken += QChar(0xD800);
    EXPECT_FALSE(page->showMessage(44, broken, {}));
    settle(300);
    EXPECT_EQ(started.count(), 0);
}

TEST_F(SafePreviewPageTest, ProfileIsOffTheRecordAndLockedDown)
{
    EXPECT_TRUE(profile->profile()->isOffTheRecord());
    const QWebEngineSettings *settings = page->settings();
    for (const auto attribute :
         {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
          QWebEngineSettings::PluginsEnabled, QWebEngineSettings::WebGLEnabled,
          QWebEngineSettings::LocalContentCanAccessRemoteUrls, QWebEngineSettings::LocalContentCanAccessFileUrls,
          QWebEngineSettings::DnsPrefetchEnabled, QWebEngineSettings::HyperlinkAuditingEnabled})
        EXPECT_FALSE(settings->testAttribute(attribute)) << attribute;
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture));
    EXPECT_EQ(settings->unknownUrlSchemePolicy(), QWebEngineSettings::DisallowUnknownUrlSchemes);
}

TEST(SafeNavigationPolicy, AllowsOnlyThePageItselfInTheMainFrame)
{
    const QUrl pageUrl = PreviewSchemes::pageUrl(42);
    EXPECT_TRUE(SafeNavigationPolicy::allows(pageUrl, true, pageUrl));
    EXPECT_FALSE(SafeNavigationPolicy::allows(pageUrl, false, pageUrl)) << "a frame";
    EXPECT_FALSE(SafeNavigationPolicy::allows(PreviewSchemes::pageUrl(43), true, pageUrl));
    EXPECT_FALSE(SafeNavigationPolicy::allows(QUrl(u"about:blank"_s), true, pageUrl));
    EXPECT_FALSE(SafeNavigationPolicy::allows(pageUrl, true, QUrl()));

    SafeNavigationPolicy policy;
    QSignalSpy links(&policy, &SafeNavigationPolicy::linkActivated);
    EXPECT_FALSE(policy.accepts(pageUrl, QWebEngineNavigationRequest::TypedNavigation, true)) << "not expected";
    policy.expectPage(pageUrl);
    EXPECT_TRUE(policy.accepts(pageUrl, QWebEngineNavigationRequest::TypedNavigation, true));
    EXPECT_FALSE(policy.accepts(pageUrl, QWebEngineNavigationRequest::ReloadNavigation, true)) << "a second load";
    EXPECT_EQ(policy.cancelled(), 2);
    // A form or a redirect to a rewritten link is cancelled without a word.
    EXPECT_FALSE(policy.accepts(QUrl(u"tolm-link:https%3A%2F%2Fexample%2Ecom"_s),
                                QWebEngineNavigationRequest::FormSubmittedNavigation, true));
    EXPECT_FALSE(policy.accepts(QUrl(u"tolm-link:https%3A%2F%2Fexample%2Ecom"_s),
                                QWebEngineNavigationRequest::RedirectNavigation, true));
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(policy.cancelled(), 4);
}

TEST(PreviewRequestInterceptor, LetsOnlyThePageAndItsImagesThrough)
{
    for (const char *allowed : {"tolm-preview:message/1", "tolm-cid:1/logo"})
        EXPECT_TRUE(PreviewRequestInterceptor::allows(QUrl(QString::fromLatin1(allowed)))) << allowed;
    for (const char *blocked : {"http://127.0.0.1/", "https://example.com/", "ftp://example.com/",
                                "file:///etc/passwd", "ws://example.com/", "data:text/plain,x",
                                "blob:tolm-preview:x", "tolm-link:x", "about:blank"})
        EXPECT_FALSE(PreviewRequestInterceptor::allows(QUrl(QString::fromLatin1(blocked)))) << blocked;
}

} // namespace
} // namespace tolm
