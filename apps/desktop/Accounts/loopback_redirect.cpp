// The loopback address of a browser sign-in.
#include "loopback_redirect.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace tolm {

namespace {

// A request line and headers fit in this; anything longer is refused.
constexpr qint64 kMaxRequest = 16 * 1024;

} // namespace

// Waits on the loopback address for one GET with the expected path and state, answers it with a
// short page and passes its address on through received(). listen() has to succeed before
// redirectUri() can name the port, and until expectState() has set a state no request matches. A
// connection goes from accept() to read() and, once its headers are complete or too long, to
// answer(). After a match or close(), m_done refuses further redirects until listen() is called
// again.
LoopbackRedirect::LoopbackRedirect(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::accept);
}

LoopbackRedirect::~LoopbackRedirect() = default;

bool LoopbackRedirect::listen(const QString &path)
{
    m_path = path;
    m_done = false;
    // Port 0 lets the system pick a free one. Called while already listening, it keeps the port
    // and only renews the path and m_done.
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, 0);
}

QString LoopbackRedirect::redirectUri() const
{
    if (!m_server->isListening())
        return {};
    // The path is filled in last, so a percent sequence in it is not taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(m_path);
}

void LoopbackRedirect::expectState(const QString &state)
{
    m_state = state;
}

void LoopbackRedirect::close()
{
    // Closing the server leaves connections already accepted open; this flag is what refuses a
    // redirect that still arrives on one of them.
    m_done = true;
    m_server->close();
}

bool LoopbackRedirect::isListening() const
{
    return m_server->isListening();
}

QString LoopbackRedirect::stateOf(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

void LoopbackRedirect::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The answer is still being sent when the sign-in ends and this
        // object goes: the connection keeps itself until it closes.
        socket->setParent(nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // A client that says nothing is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}

void LoopbackRedirect::read(QTcpSocket *socket)
{
    // Data that comes in after the answer would otherwise be answered a second time.
    if (socket->property("answered").toBool())
        return;
    // Peeking leaves the bytes in the buffer, so a request that arrives in pieces is seen from its
    // start each time. The extra byte tells full from too long: 16384 bytes without a blank line
    // wait for more, 16385 are refused.
    const QByteArray head = socket->peek(kMaxRequest + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxRequest)
            answer(socket, 431, "Request Header Fields Too Large", QStringLiteral("Request too large."));
        return;
    }
    const QByteArray line = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/')) {
        answer(socket, 400, "Bad Request", QStringLiteral("Bad request."));
        return;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()) + QString::fromLatin1(parts[1]),
                   QUrl::StrictMode);
    // The test for an empty m_state matters: a request without a state yields "", which would
    // equal a state never set.
    const bool expected = !m_done && url.isValid() && url.path() == m_path && !m_state.isEmpty() &&
                          stateOf(url) == m_state;
    if (!expected) {
        answer(socket, 404, "Not Found", QStringLiteral("Not found."));
        return;
    }
    m_done = true;
    answer(socket, 200, "OK",
           tr("Signed in. You can close this tab and go back to Tolm."));
    // The signal comes last, when no member is used any more, so a receiver may end this object.
    m_server->close();
    emit received(url);
}

void LoopbackRedirect::answer(QTcpSocket *socket, int status, const QByteArray &reason, const QString &body)
{
    socket->setProperty("answered", true);
    const QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tolm</title></head><body><p>" +
                            body.toHtmlEscaped().toUtf8() + "</p></body></html>";
    // Content-Length counts the bytes after the UTF-8 encoding, not the characters of the text.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(html.size()) + "\r\n\r\n" + html);
    // Closes only after the pending bytes are written; abort() here would cut the page off.
    socket->disconnectFromHost();
}

} // namespace tolm
