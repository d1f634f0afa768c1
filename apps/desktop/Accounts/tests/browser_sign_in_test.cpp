// The browser step of a Microsoft sign-in: the model begins the sign-in with
// the loopback address as its redirect, a real "browser" process is handed
// the authorize address, and the test plays the identity platform's
// redirect to the loopback address (a wrong state first, which is ignored).
// Cancelling while waiting ends the sign-in without a message; an authorize
// address that is not https opens no browser.
#include "browser_sign_in.h"

#include "account_setup.h"
#include "app_model.h"
#include "setup_session.h"
#include "accounts/reauth_model.h"
#include "accounts/tests/scripted_engine.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using State = ReauthModel::State;
using Command = EngineRequest::Command;

// The redirect_uri in this reply is no usable address. Tests take the redirect from the begin
// request that was sent, as redirectAsked() does.
std::string begunJson(const std::string &url)
{
    return nlohmann::json{{"request_id", "req-1"}, {"url", url}, {"redirect_uri", "ignored"}, {"callback_scheme", "x"}}
        .dump();
}

// GET of `pathAndQuery` on the loopback address; the answer's status line.
QByteArray visit(const QUrl &redirect, const QString &pathAndQuery)
{
    QTcpSocket socket;
    // Only the port is taken from the redirect, so a redirect naming another host would still
    // connect here. That is why the tests check its host on their own.
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirect.port()));
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write("GET " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // No answer in time shows as an empty or cut answer, which the tests compare.
    static_cast<void>(QTest::qWaitFor([&] {
        // Each poll appends what has arrived, so a status line split over several reads is put
        // together. qWaitFor keeps the event loop turning in between, which the listener needs
        // because it lives in this same process.
        answer += socket.readAll();
        return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
    }, 5000));
    return answer.left(answer.indexOf("\r\n"));
}

// The order of the members matters: opened is built from dir, and model comes last so that it is
// destroyed before the engine whose factory it holds.
struct Fixture {
    QTemporaryDir dir;
    QString opened = dir.filePath(QStringLiteral("opened"));
    test::ScriptedEngine engine;
    BrowserSignIn browser;
    std::unique_ptr<ReauthModel> model;

    explicit Fixture(const std::string &url)
    {
        // The begin reply has to be queued before a sign-in starts. Tests that go further queue
        // their later replies behind it.
        engine.answer({test::okReply(begunJson(url))});
        model = std::make_unique<ReauthModel>(7, "ann@contoso.example", ReauthKind::microsoft, "client-1",
                                              engine.factory());
        // The "browser": a process of its own that notes the address it got.
        browser.setBrowserCommand({QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("printf %s \"$1\" > '%1'").arg(opened), QStringLiteral("sh")});
    }

    // The redirect the model asked the engine for.
    QUrl redirectAsked() const
    {
        // Without a begin request the result is an empty QUrl; the first request counts if there
        // are several.
        const auto begins = engine.sent(Command::oauthBegin);
        if (begins.empty())
            return {};
        const auto json = nlohmann::json::parse(begins.front().json->reveal());
        return QUrl(QString::fromStdString(json.value("redirect_uri", std::string())));
    }

    QString openedAddress() const
    {
        // A file that does not exist reads as empty, so an empty result means that no browser has
        // written an address so far.
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST(BrowserSignIn, TheBrowserComesBackToTheLoopbackAddress)
{
    // st%2B1 is the encoded form of st+1. The encoding has to survive the whole way: to the
    // browser, back to the loopback address and on to the engine.
    const std::string authorize = "https://login.example/common/oauth2/v2.0/authorize?client_id=client-1&state=st%2B1";
    Fixture f(authorize);
    f.engine.answer({test::okReply(R"({"account_id":7})"), test::okReply()});
    f.browser.signIn(f.model.get());
    EXPECT_EQ(f.model->state(), State::working);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.browser.waiting(); }, 5000));
    // Waiting for the redirect does not mean that the browser has run. It is a separate process,
    // so its file is waited for as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.openedAddress().isEmpty(); }, 5000));
    EXPECT_EQ(f.openedAddress().toStdString(), authorize);

    const QUrl redirect = f.redirectAsked();
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), BrowserSignIn::redirectPath);
    // The path and the code are right and only the state differs, so the 404 comes from the state
    // check. The listener must stay open for the real redirect.
    EXPECT_EQ(visit(redirect, redirect.path() + QStringLiteral("?code=c1&state=other")), "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(f.browser.waiting());
    EXPECT_EQ(visit(redirect, redirect.path() + QStringLiteral("?code=c1&state=st%2B1")), "HTTP/1.1 200 OK");

    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->state() != State::working; }, 5000));
    EXPECT_EQ(f.model->state(), State::done);
    EXPECT_FALSE(f.browser.waiting());
    const auto reauth = f.engine.sent(Command::accountReauth);
    // Exactly one request: the visit with the wrong state must not have reached the engine.
    ASSERT_EQ(reauth.size(), 1u);
    const auto sent = nlohmann::json::parse(reauth.front().json->reveal());
    EXPECT_EQ(sent["oauth"]["request_id"], "req-1");
    // The engine gets the full address with its query still encoded. A decoded + could later be
    // read as a space and no longer match the state.
    EXPECT_EQ(sent["oauth"]["redirect"],
              redirect.toString().toStdString() + "?code=c1&state=st%2B1");
    // The address is closed after the one sign-in.
    EXPECT_EQ(visit(redirect, redirect.path() + QStringLiteral("?code=c1&state=st%2B1")), "no connection");
}

TEST(BrowserSignIn, CancelWhileWaitingEndsWithoutAMessage)
{
    Fixture f("https://login.example/authorize?state=s");
    f.browser.signIn(f.model.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.browser.waiting(); }, 5000));
    // Kept so that the port can be tried again once the sign-in has been cancelled.
    const QUrl redirect = f.redirectAsked();
    f.browser.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->state() != State::working; }, 5000));
    // Cancelling leads back to idle, not to failed, and so leaves no detail text.
    EXPECT_EQ(f.model->state(), State::idle);
    EXPECT_EQ(f.model->detail(), "");
    EXPECT_FALSE(f.browser.waiting());
    EXPECT_EQ(f.engine.sent(Command::accountReauth).size(), 0u);
    EXPECT_EQ(visit(redirect, redirect.path() + QStringLiteral("?code=c&state=s")), "no connection");
}

TEST(BrowserSignIn, AnAuthorizeAddressThatIsNotHttpsOpensNoBrowser)
{
    // The third address is https but has no state, so no redirect could be matched to it; it fails
    // like the others.
    for (const std::string url : {"", "http://login.example/authorize?state=s", "https://login.example/authorize",
                                  "not a url at all"}) {
        SCOPED_TRACE(url);
        Fixture f(url);
        f.browser.signIn(f.model.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->state() != State::working; }, 5000));
        EXPECT_EQ(f.model->state(), State::failed);
        EXPECT_FALSE(f.browser.waiting());
        // The browser would write its file from another process, so its absence proves something
        // only after a short wait.
        QTest::qWait(50);
        EXPECT_TRUE(f.openedAddress().isEmpty());
    }
}

// The setup wizard's account step signs in through the same browser step.
TEST(BrowserSignIn, TheAccountStepOfTheWizardSignsInThroughIt)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    // The transport is shared with the engine client, so the test can still read the requests
    // after handing the client over.
    auto transport = std::make_shared<test::FakeTransport>();
    transport->answer(test::okReply(begunJson("https://login.example/authorize?client_id=c&state=w1")));
    transport->answer(test::okReply(
        R"({"account_id":12,"provider":"outlook","folders":[{"id":1,"name":"INBOX","special_use":null,"included":true}],"warnings":[]})"));
    AccountSetup setup;
    setup.setEngineSource(
        [transport] { return QtFuture::makeReadyFuture(Result<EngineClient>(EngineClient(transport))); });
    BrowserSignIn browser;
    // The command true ignores its arguments and exits at once; this test plays the browser itself
    // through visit().
    browser.setBrowserCommand({QStringLiteral("true")});
    browser.attach(&setup);
    setup.setEmail(QStringLiteral("ana@outlook.com"));
    setup.chooseKind(QStringLiteral("microsoft"));
    setup.signInWithMicrosoft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.waiting(); }, 5000));
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto begin = nlohmann::json::parse(requests.front().json->reveal());
    const QUrl redirect(QString::fromStdString(begin.value("redirect_uri", std::string())));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(visit(redirect, redirect.path() + QStringLiteral("?code=abc&state=w1")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.working(); }, 5000));
    EXPECT_EQ(setup.problem(), -1);
    ASSERT_TRUE(setup.hasAdded());
    EXPECT_EQ(setup.addedAccountId(), 12);
    // The second request follows the redirect. The raw text is searched, so the check does not
    // depend on where the JSON holds the address.
    const std::string body = transport->requests().at(1).json->reveal();
    EXPECT_NE(body.find("code=abc"), std::string::npos) << body;
    EXPECT_NE(body.find("127.0.0.1"), std::string::npos) << body;
}

} // namespace
} // namespace tolm
