// What both preview tests share: the loopback hit counter, the hostile
// message and a small image.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdint>
#include <vector>

namespace tolm::preview_test {

using namespace Qt::StringLiterals;

// Counts the connections made to it and notes each request line.
class HitCounter : public QObject {
public:
    // Runs on the event loop of the thread that creates it, so hits are counted only while that
    // loop turns, as it does in settle.
    HitCounter()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Counted on accepting, before any bytes arrive: a bare preconnect raises the
                // count though it sends no request line.
                ++connections_;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Fetching H/img.png would note "GET /img.png HTTP/1.1"; trimmed drops the
                    // line ending.
                    if (socket->canReadLine())
                        requests_ << QString::fromLatin1(socket->readLine()).trimmed();
                    // An empty 204 finishes the request at once, and closing the connection makes
                    // a later request open, and count as, a new one.
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes after the pending reply has been written out.
                    socket->disconnectFromHost();
                });
                // Deleted later, not at once, because the socket is still emitting the signal.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port. Failing hard matters: without a listener the
        // count would stay at zero and look like a fully blocked page.
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("no loopback listener");
    }

    QString origin() const { return u"http://127.0.0.1:%1"_s.arg(server_.serverPort()); }
    int connections() const { return connections_; }
    QStringList requests() const { return requests_; }
    // Clears the records but keeps listening on the same port, so a message built from origin()
    // stays valid.
    void reset()
    {
        connections_ = 0;
        requests_.clear();
    }

private:
    // Accepted sockets are children of the server, so those still open are deleted with it.
    QTcpServer server_;
    int connections_ = 0;
    // Can be shorter than connections_, since a connection may close without sending a line.
    QStringList requests_;
};

// A message that tries every way of reaching the network, of running script
// and of moving the page. H stands for the listener's origin.
inline const QString hostileMessage = uR"html(<!doctype html><html><head>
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
<img id="data-image" src="data:image/png;base64,DATA_PNG">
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
<a id="big" href="https://example.com/path?q=1"
   style="display:block;position:absolute;left:0;top:1000px;width:300px;height:100px">big link</a>
<a id="big-blank" href="H/blank" target="_blank"
   style="display:block;position:absolute;left:0;top:1150px;width:300px;height:100px">big new window link</a>
</body></html>)html"_s;

// Encodes a red image of 4 by 3 pixels in memory, so the tests need no image file.
inline std::vector<std::uint8_t> pngImage()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // Writes straight into `bytes`, which therefore has to outlive the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The hostile message with every H pointed at `origin`.
inline QString hostileMessageFor(const QString &origin)
{
    // Each pngImage() call encodes the same image again, so data and size agree. The temporary
    // vectors live to the end of this statement, and QByteArray copies the bytes before they go.
    const QByteArray png = QByteArray(reinterpret_cast<const char *>(pngImage().data()),
                                      static_cast<qsizetype>(pngImage().size()));
    return QString(hostileMessage)
        .replace(u"H/"_s, origin + u"/"_s)
        .replace(u"DATA_PNG"_s, QString::fromLatin1(png.toBase64()));
}

// Lets the page run on: refreshes, autoplay, late loads.
inline void settle(int milliseconds = 1500)
{
    // qWait keeps processing events, so the page and the HitCounter go on working during the wait;
    // a blocking sleep would stop both.
    QTest::qWait(milliseconds);
}

} // namespace tolm::preview_test
