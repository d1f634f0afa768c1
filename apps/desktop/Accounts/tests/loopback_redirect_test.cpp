// The loopback address of a browser sign-in against real sockets: the
// expected path and state are taken once; another path, another or no
// state, a second redirect and garbage are answered and ignored.
#include "loopback_redirect.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Sends one raw request and returns the status line of the answer.
QByteArray ask(const QString &uri, const QByteArray &request)
{
    const QUrl base(uri);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(base.port()));
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(request);
    QByteArray answer;
    // No answer in time shows as an empty or cut answer, which the tests compare.
    static_cast<void>(QTest::qWaitFor([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState;
    }, 5000));
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray get(const QString &uri, const QString &pathAndQuery)
{
    return ask(uri, "GET " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(LoopbackRedirect, TakesTheExpectedRedirectOnce)
{
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.listen(QStringLiteral("/tolm/signed-in")));
    const QString uri = redirect.redirectUri();
    EXPECT_TRUE(uri.startsWith(QLatin1String("http://127.0.0.1:")));
    EXPECT_TRUE(uri.endsWith(QLatin1String("/tolm/signed-in")));
    redirect.expectState(QStringLiteral("s t/1"));
    QSignalSpy received(&redirect, &LoopbackRedirect::received);

    const struct {
        QString request;
        const char *status;
    } refused[] = {
        {QStringLiteral("/other?code=1&state=s%20t%2F1"), "HTTP/1.1 404 Not Found"},
        {QStringLiteral("/tolm/signed-in?code=1&state=wrong"), "HTTP/1.1 404 Not Found"},
        {QStringLiteral("/tolm/signed-in?code=1"), "HTTP/1.1 404 Not Found"},
        {QStringLiteral("/tolm/signed-in/x?code=1&state=s%20t%2F1"), "HTTP/1.1 404 Not Found"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(get(uri, c.request), c.status) << c.request.toStdString();
    EXPECT_EQ(ask(uri, "POST /tolm/signed-in?state=s%20t%2F1 HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(ask(uri, "nonsense\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(received.count(), 0);

    EXPECT_EQ(get(uri, QStringLiteral("/tolm/signed-in?code=abc&state=s%20t%2F1")), "HTTP/1.1 200 OK");
    ASSERT_EQ(received.count(), 1);
    const QUrl back = received.front().front().toUrl();
    EXPECT_EQ(back.toString(QUrl::FullyEncoded), uri + QStringLiteral("?code=abc&state=s%20t%2F1"));
    // One sign-in: the address closes after it.
    EXPECT_FALSE(redirect.isListening());
    EXPECT_EQ(get(uri, QStringLiteral("/tolm/signed-in?code=abc&state=s%20t%2F1")), "no connection");
    EXPECT_EQ(received.count(), 1);
}

TEST(LoopbackRedirect, NothingIsTakenWithoutAnExpectedState)
{
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.listen(QStringLiteral("/cb")));
    QSignalSpy received(&redirect, &LoopbackRedirect::received);
    EXPECT_EQ(get(redirect.redirectUri(), QStringLiteral("/cb?state=")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(get(redirect.redirectUri(), QStringLiteral("/cb?code=1")), "HTTP/1.1 404 Not Found");
    redirect.close();
    EXPECT_FALSE(redirect.isListening());
    EXPECT_EQ(received.count(), 0);
}

TEST(LoopbackRedirect, StateOfAnAddress)
{
    EXPECT_EQ(LoopbackRedirect::stateOf(QUrl(QStringLiteral("https://login.example/authorize?client_id=a&state=x%2By"))),
              "x+y");
    EXPECT_EQ(LoopbackRedirect::stateOf(QUrl(QStringLiteral("https://login.example/authorize"))), "");
}

} // namespace
} // namespace tolm
