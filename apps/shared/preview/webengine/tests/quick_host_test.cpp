// The preview hosted the way the desktop window hosts it: a QML
// WebEngineView attached to SafePreviewQuickHost. The hostile message stays
// silent there too, its image shows, and clicks reach linkActivated without
// moving the page.
#include "preview_fixture.h"

#include "preview/webengine/inline_image_handler.h"
#include "preview/webengine/preview_layers.h"
#include "preview/webengine/preview_schemes.h"
#include "preview/webengine/safe_navigation_policy.h"
#include "preview/webengine/safe_preview_quick_host.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace tolm {
namespace {

using namespace Qt::StringLiterals;
using namespace preview_test;

bool loaded(QObject &view)
{
    return !view.property("loading").toBool() && view.property("loadProgress").toInt() == 100;
}

TEST(SafePreviewQuickHost, HostileMessageInAQmlViewStaysSilentAndHandsLinksOver)
{
    HitCounter hits;
    SafePreviewQuickHost host;
    auto window = std::make_unique<QQuickView>();
    window->setInitialProperties({{u"host"_s, QVariant::fromValue(static_cast<QObject *>(&host))}});
    window->setSource(QUrl::fromLocalFile(QStringLiteral(TOLM_PREVIEW_TEST_QML)));
    ASSERT_EQ(window->status(), QQuickView::Ready) << window->errors().value(0).toString().toStdString();
    QQuickItem *view = window->rootObject();
    ASSERT_TRUE(view->property("attached").toBool()) << "a setting could not be locked down";
    auto *settings = view->property("settings").value<QObject *>();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->property("javascriptEnabled").toBool());
    EXPECT_FALSE(settings->property("localContentCanAccessRemoteUrls").toBool());
    EXPECT_TRUE(host.profile()->isOffTheRecord());
    window->show();

    const QString message = hostileMessageFor(hits.origin());
    ASSERT_TRUE(host.showMessage(42, message, {{"logo", "image/png", pngImage()}}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded(*view) && view->property("url").toUrl() == PreviewSchemes::pageUrl(42), 30000);
    settle();

    EXPECT_EQ(hits.connections(), 0) << hits.requests().join(u", "_s).toStdString();
    EXPECT_EQ(view->property("url").toUrl(), PreviewSchemes::pageUrl(42));
    EXPECT_EQ(view->property("title").toString(), PreviewSchemes::pageUrl(42).toString()) << "page script ran";
    EXPECT_EQ(host.layers()->inlineImages()->served(), 1);
    EXPECT_EQ(host.layers()->inlineImages()->refused(), 2);

    QSignalSpy links(&host, &SafePreviewQuickHost::linkActivated);
    QSignalSpy urlChanges(view, SIGNAL(urlChanged()));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(150, 1050));
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
    EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(u"https://example.com/path?q=1"_s));
    QTest::qWait(600);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(150, 1200));
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
    EXPECT_EQ(links.takeFirst().at(0).toUrl(), QUrl(hits.origin() + u"/blank"_s));
    settle(500);

    EXPECT_EQ(urlChanges.count(), 0) << "the page navigated";
    EXPECT_EQ(view->property("url").toUrl(), PreviewSchemes::pageUrl(42));
    EXPECT_GE(host.policy()->cancelled(), 2);
    EXPECT_EQ(hits.connections(), 0) << hits.requests().join(u", "_s).toStdString();
    window.reset();
}

} // namespace
} // namespace tolm
