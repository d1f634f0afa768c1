// The safe preview in a real web engine: hostile messages stay silent on the
// network, run no script and never move the page; link clicks reach the
// window's signal instead of navigating; the message's own images show.
//
// Every address in the fixtures points at a TCP listener on 127.0.0.1 that
// counts connections. A control page (the same fixture, unsanitized, in a
// plain profile with JavaScript on) must reach the listener, so the silence
// of the preview proves the layers, not a broken fixture.
#include "preview_fixture.h"

#include "preview/safe_preview.h"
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

#include <algorithm>
#include <iterator>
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
    const QString tooLong = u"<p>"_s + QString(SafePreview::maximumHtmlLength, u'x');
    EXPECT_FALSE(page->showMessage(44, tooLong, {}));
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

namespace tolm {
namespace {

// One engine layer at a time: a profile of its own with only the page's
// scheme handler, plus the layer under test; script on, and every
// navigation allowed unless the layer is the navigation policy.
class LayerRig {
public:
    enum class Layer { Interceptor, ContentPolicy, Navigation };

    explicit LayerRig(Layer layer)
        : layer_(layer)
    {
        profile_.installUrlSchemeHandler("tolm-preview", &documents_);
        if (layer == Layer::Interceptor)
            profile_.setUrlRequestInterceptor(&interceptor_);
        page_ = std::make_unique<Page>(&profile_, layer == Layer::Navigation ? &policy_ : nullptr);
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        view_.setPage(page_.get());
        view_.resize(1000, 1400);
        view_.show();
    }
    ~LayerRig()
    {
        view_.setPage(nullptr);
        page_.reset();
        profile_.removeAllUrlSchemeHandlers();
        profile_.setUrlRequestInterceptor(nullptr);
    }

    // Loads `body` as the page (with the content-security policy in its
    // head when that is the layer) and lets it run.
    bool show(const QString &body)
    {
        QString html = body;
        if (layer_ == Layer::ContentPolicy)
            html = u"<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\""_s +
                   QString::fromUtf8(SafePreview::contentSecurityPolicy.data(),
                                     qsizetype(SafePreview::contentSecurityPolicy.size())) +
                   u"\"></head><body>"_s + body + u"</body></html>"_s;
        const QUrl url = PreviewSchemes::pageUrl(1);
        documents_.setDocument(url, html.toUtf8());
        policy_.expectPage(url);
        QSignalSpy finished(page_.get(), &QWebEnginePage::loadFinished);
        page_->load(url);
        const bool loaded = finished.wait(30000);
        settle();
        return loaded;
    }

    void click(const QString &id)
    {
        const QVariantList box =
            evaluate(*page_, u"(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                             u"return [r.left + r.width / 2, r.top + r.height / 2];})()"_s.arg(id))
                .toList();
        ASSERT_EQ(box.size(), 2) << id.toStdString();
        QTest::qWait(600);
        QTest::mouseClick(view_.focusProxy(), Qt::LeftButton, {},
                          QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble())));
    }

    QWebEnginePage &page() { return *page_; }
    PreviewRequestInterceptor &interceptor() { return interceptor_; }

private:
    class Page : public QWebEnginePage {
    public:
        Page(QWebEngineProfile *profile, SafeNavigationPolicy *policy)
            : QWebEnginePage(profile)
            , policy_(policy)
        {
        }

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
        {
            if (!policy_)
                return true;
            return policy_->accepts(url, static_cast<QWebEngineNavigationRequest::NavigationType>(type), isMainFrame);
        }
        QWebEnginePage *createWindow(WebWindowType) override
        {
            // A new window opens in this page when no policy stands in the way.
            return policy_ ? nullptr : this;
        }

    private:
        SafeNavigationPolicy *policy_;
    };

    Layer layer_;
    QWebEngineProfile profile_;
    PreviewDocumentHandler documents_;
    PreviewRequestInterceptor interceptor_;
    SafeNavigationPolicy policy_;
    std::unique_ptr<Page> page_;
    QWebEngineView view_;
};

// Every way of loading something into the page without leaving it.
QString subresources(const QString &origin)
{
    return uR"html(<link rel="stylesheet" href="H/link-stylesheet.css">
<link rel="preconnect" href="H/"><link rel="dns-prefetch" href="H/"><link rel="prefetch" href="H/prefetch">
<link rel="icon" href="H/favicon.ico">
<style>@import url("H/import.css"); body { background: url(H/css-url.png); }
@font-face { font-family: f; src: url(H/font.woff); } p { font-family: f; }</style>
<script src="H/script.js"></script><script>new Image().src = "H/script-image"; fetch("H/fetch");</script>
<p>subresources</p><img src="H/img.png"><img srcset="H/srcset.png 1x">
<picture><source srcset="H/picture-source.png"><img src="H/picture-img.png"></picture>
<input type="image" src="H/input-image.png"><div style="background-image:url('H/inline-style.png')">s</div>
<table background="H/table-background.png"><tr><td>cell</td></tr></table>
<iframe src="H/iframe"></iframe><object data="H/object"></object><embed src="H/embed">
<svg width="10" height="10"><image href="H/svg-image.png" width="10" height="10"/></svg>
<video autoplay muted src="H/video.mp4" poster="H/poster.png"></video><audio autoplay src="H/audio.mp3"></audio>)html"_s
        .replace(u"H/"_s, origin + u"/"_s);
}

// Every way of moving the page to another address; the refresh comes alone,
// since once let through it leaves nothing to click.
QString refresh(const QString &origin)
{
    return uR"html(<meta http-equiv="refresh" content="0;url=H/meta-refresh"><p>refresh</p>)html"_s.replace(
        u"H/"_s, origin + u"/"_s);
}

QString navigations(const QString &origin)
{
    return uR"html(<p>navigations</p><iframe src="H/frame"></iframe>
<form id="form" action="H/form" method="post"><input name="q" value="x"><button id="submit">Send</button></form>
<a id="link" href="H/link" style="display:block;width:200px;height:40px">link</a>
<a id="blank" href="H/blank" target="_blank" style="display:block;width:200px;height:40px">new window</a>)html"_s
        .replace(u"H/"_s, origin + u"/"_s);
}

TEST(PreviewLayersAlone, TheInterceptorAloneBlocksEveryLoadAndEveryNavigation)
{
    HitCounter hits;
    LayerRig rig(LayerRig::Layer::Interceptor);
    ASSERT_TRUE(rig.show(subresources(hits.origin())));
    // A navigation let through leaves an error page: the page again for each.
    for (const QString &id : {u"blank"_s, u"submit"_s, u"link"_s}) {
        ASSERT_TRUE(rig.show(navigations(hits.origin())));
        rig.click(id);
        settle();
    }
    rig.show(refresh(hits.origin()));
    EXPECT_EQ(hits.connections(), 0) << hits.requests().join(u", "_s).toStdString();
    EXPECT_GT(rig.interceptor().blocked(), 10);
}

TEST(PreviewLayersAlone, TheContentPolicyAloneBlocksEveryLoad)
{
    HitCounter hits;
    LayerRig rig(LayerRig::Layer::ContentPolicy);
    ASSERT_TRUE(rig.show(subresources(hits.origin())));
    EXPECT_EQ(hits.connections(), 0) << hits.requests().join(u", "_s).toStdString();
}

TEST(PreviewLayersAlone, TheNavigationPolicyAloneKeepsThePageWhereItIs)
{
    HitCounter hits;
    LayerRig rig(LayerRig::Layer::Navigation);
    ASSERT_TRUE(rig.show(navigations(hits.origin())));
    for (const QString &id : {u"blank"_s, u"submit"_s, u"link"_s})
        rig.click(id);
    settle();
    ASSERT_TRUE(rig.show(refresh(hits.origin())));
    EXPECT_EQ(hits.connections(), 0) << hits.requests().join(u", "_s).toStdString();
    EXPECT_EQ(rig.page().url(), PreviewSchemes::pageUrl(1));
}

TEST(PreviewLayersAlone, WithoutTheLayerTheSameFixturesReachTheListener)
{
    // The control: the rig with the layer under test taken out again (the
    // content-policy rig without its policy is a page with script on and
    // every navigation allowed).
    HitCounter loads;
    {
        LayerRig rig(LayerRig::Layer::Navigation);
        ASSERT_TRUE(rig.show(subresources(loads.origin())));
    }
    EXPECT_GT(loads.connections(), 5) << loads.requests().join(u", "_s).toStdString();
    HitCounter moves;
    {
        LayerRig rig(LayerRig::Layer::ContentPolicy);
        ASSERT_TRUE(rig.show(navigations(moves.origin())));
        rig.click(u"link"_s);
        settle();
    }
    EXPECT_GT(moves.connections(), 0) << moves.requests().join(u", "_s).toStdString();
    HitCounter refreshes;
    {
        LayerRig rig(LayerRig::Layer::ContentPolicy);
        rig.show(refresh(refreshes.origin()));
    }
    EXPECT_GT(refreshes.connections(), 0);
}

// What a sanitized page holds once the web engine has parsed it: the
// elements and attributes of the bypass corpus, read from the page's own
// document.
TEST_F(SafePreviewPageTest, TheParsedPageHoldsOnlyAllowedElementsAndAttributes)
{
    const QString corpus = fixture() +
        u"<li<li<li<li<meta>nk>nk>nk>nk rel=preconnect href=\"http://127.0.0.1:9/\">"
        u"<fo<fo<fo<fo<meta>rm>rm>rm>rm action=\"http://127.0.0.1:9/\"><in<in<in<in<meta>put>put>put>put type=submit>"
        u"<scr<scr<scr<scr<meta>ipt>ipt>ipt>ipt>alert(1)</script>"
        u"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>"
        u"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>"
        u"<svg><style><img src=x onerror=alert(1)></style></svg><!--><img src=x onerror=alert(1)>-->"_s;
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    ASSERT_TRUE(page->showMessage(46, corpus, {}));
    ASSERT_TRUE(waitForLoad(finished));
    const QStringList found =
        evaluate(*page, u"Array.from(document.body.querySelectorAll('*')).map(function(e){"
                        u"return [e.localName].concat(Array.from(e.attributes).map(function(a){return '@'+a.name;}))"
                        u".join(' ');})"_s)
            .toStringList();
    ASSERT_FALSE(found.isEmpty());
    for (const QString &element : found) {
        const QStringList parts = element.split(u' ');
        const std::string name = parts.front().toStdString();
        EXPECT_NE(std::find(std::begin(SafePreview::allowedElements), std::end(SafePreview::allowedElements), name),
                  std::end(SafePreview::allowedElements))
            << element.toStdString();
        for (const QString &attribute : parts.mid(1)) {
            const std::string attributeName = attribute.mid(1).toStdString();
            EXPECT_NE(std::find(std::begin(SafePreview::allowedAttributes), std::end(SafePreview::allowedAttributes),
                                attributeName),
                      std::end(SafePreview::allowedAttributes))
                << element.toStdString();
        }
    }
    settle();
    EXPECT_EQ(hits->connections(), 0) << hits->requests().join(u", "_s).toStdString();
}

// A newsletter's link written with character references reaches the
// window as the address it means.
TEST_F(SafePreviewPageTest, LinksWrittenWithReferencesAreHandedOverDecoded)
{
    const QString html = uR"html(<a id="amp" href="https://example.com/news?a=1&amp;b=2"
        style="display:block;width:300px;height:60px">newsletter</a>
        <a id="ref" href="&#104;ttps://example.com/ref" style="display:block;width:300px;height:60px">ref</a>)html"_s;
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    ASSERT_TRUE(page->showMessage(47, html, {}));
    ASSERT_TRUE(waitForLoad(finished));
    QSignalSpy links(page, &SafePreviewPage::linkActivated);
    click(u"amp"_s);
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
    EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(u"https://example.com/news?a=1&b=2"_s));
    click(u"ref"_s);
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
    EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(u"https://example.com/ref"_s));
}

} // namespace
} // namespace tolm
