// The safe preview in a real web engine: hostile messages stay silent on the
// network, run no script and never move the page; link clicks reach the
// window's signal instead of navigating; the message's own images show.
//
// Every address in the fixtures points at a TCP listener on 127.0.0.1 that
// counts connections. A control page (the same fixture, unsanitized, in a
// plain profile with JavaScript on) must reach the listener, so the silence
// of the preview proves the layers, not a broken fixture.
#include "preview_fixture.h"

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
using namespace preview_test;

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

    // A listener of its own for each test: a request the control page's
    // script sent late (the machine under load) must not count against the
    // next test.
    void SetUp() override
    {
        delete hits;
        hits = new HitCounter;
    }

    static QString fixture() { return hostileMessageFor(hits->origin()); }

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
    // Images the message carries as data: addresses show too.
    EXPECT_EQ(evaluate(*page, u"document.getElementById('data-image').naturalWidth"_s).toInt(), 4);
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
    page->showDocument(45, fixture().toUtf8(), {});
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
    QString html = u"<h1 id=\"greeting\">Grüße, 例え</h1>"_s;
    for (int i = 0; i < 3000; ++i)
        html += paragraph;
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    ASSERT_TRUE(page->showMessage(43, html, {}));
    ASSERT_TRUE(waitForLoad(finished));
    EXPECT_EQ(evaluate(*page, u"document.getElementsByTagName('p').length"_s).toInt(), 3000);
    EXPECT_EQ(evaluate(*page, u"document.getElementById('greeting').textContent"_s).toString(), u"Grüße, 例え"_s);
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

TEST_F(SafePreviewPageTest, DownloadsAreCancelled)
{
    // What the view's context menu would start with "Save link" or "Save
    // page": the profile cancels it before anything is fetched.
    showHostileMessage();
    const int cancelledBefore = profile->downloadsCancelled();
    page->download(QUrl(hits->origin() + u"/saved"_s), u"saved.html"_s);
    QTRY_COMPARE_WITH_TIMEOUT(profile->downloadsCancelled(), cancelledBefore + 1, 10000);
    settle(500);
    EXPECT_EQ(hits->connections(), 0) << hits->requests().join(u", "_s).toStdString();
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

    // A clicked rewritten link is handed over decoded; a link of another
    // scheme is only counted.
    EXPECT_FALSE(policy.accepts(QUrl(u"tolm-link:%2F%2Fexample%2Ecom%2Fa"_s),
                                QWebEngineNavigationRequest::LinkClickedNavigation, true));
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(u"https://example.com/a"_s));
    for (const char *other : {"javascript:alert(1)", "file:///etc/passwd", "tolm-link:file%3A%2F%2F%2Fetc"})
        EXPECT_FALSE(policy.accepts(QUrl(QString::fromLatin1(other)), QWebEngineNavigationRequest::LinkClickedNavigation,
                                    true));
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(policy.cancelled(), 8);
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
