// LoopbackRedirect: the address on this computer that a browser sign-in
// comes back to. It listens on 127.0.0.1 at a random port for one
// redirect: a GET of its path whose "state" parameter is the expected one.
// That request is answered with a short page and reported once; any other
// request (another path, another or no state, a second redirect, garbage)
// is answered with an error and ignored. Nothing outside this computer can
// reach it.
//
// Threads: GUI thread (Qt sockets).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace tolm {

class LoopbackRedirect : public QObject {
    Q_OBJECT

public:
    explicit LoopbackRedirect(QObject *parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening for `path` (begins with "/"); false when no port
    // could be had.
    bool listen(const QString &path);
    // "http://127.0.0.1:<port><path>"; empty before listen().
    QString redirectUri() const;
    // The state the redirect must carry (the authorize address's own).
    void expectState(const QString &state);
    // Stops listening; a redirect after this is not reported.
    void close();
    bool isListening() const;

    // The "state" query parameter of an address, or "".
    static QString stateOf(const QUrl &url);

signals:
    // The whole address the browser came back to, as requested.
    void received(const QUrl &redirect);

private:
    void accept();
    void read(QTcpSocket *socket);
    static void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QString &body);

    QTcpServer *m_server;
    QString m_path;
    QString m_state;
    bool m_done = false;
};

} // namespace tolm
