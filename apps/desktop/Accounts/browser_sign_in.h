// BrowserSignIn: a Microsoft sign-in in the system browser for QML. It
// opens a loopback address (LoopbackRedirect), lets the model begin the
// sign-in with that address as the redirect, opens the authorize page
// (https only) in the browser and waits, showing `waiting`, until the
// browser comes back to the loopback address with the page's state, or
// until cancel(), which ends the sign-in as cancelled by the user.
//
// `browserCommand`: a program run with the address instead of the desktop's
// browser (tests); empty: the desktop's default browser.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

#include "bridge/bridge_error.h"

#include <QFuture>
#include <QUrl>

#include <optional>
#include <string>

namespace tolm {

struct OAuthBegun;
class ReauthModel;
class LoopbackRedirect;

class BrowserSignIn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(QStringList browserCommand READ browserCommand WRITE setBrowserCommand NOTIFY browserCommandChanged)

public:
    explicit BrowserSignIn(QObject *parent = nullptr);
    ~BrowserSignIn() override;

    bool waiting() const { return m_waiting; }
    QStringList browserCommand() const { return m_command; }
    void setBrowserCommand(const QStringList &command);

    // Runs the model's Microsoft sign-in through the browser.
    Q_INVOKABLE void signIn(QObject *reauthModel);
    // Gives the setup wizard's account step (an AccountSetup) this browser
    // step: its sign-ins begin with the loopback redirect and wait here.
    Q_INVOKABLE void attach(QObject *accountSetup);
    // Ends a waiting sign-in as cancelled.
    Q_INVOKABLE void cancel();

    // The path of the loopback redirect.
    static constexpr const char *redirectPath = "/tolm/signed-in";

signals:
    void waitingChanged();
    void browserCommandChanged();

private:
    using Outcome = Result<std::optional<QUrl>>;
    // Opens a loopback address for one sign-in; its redirect, or "".
    std::string prepare();
    // The browser step for a begun sign-in on the prepared address.
    QFuture<Outcome> authenticate(const OAuthBegun &begun);
    void dropRedirect();
    void setWaiting(bool waiting);
    bool open(const QString &url);

    bool m_waiting = false;
    QStringList m_command;
    QPointer<LoopbackRedirect> m_redirect;
    std::function<void(bool)> m_end;  // true: cancelled
};

} // namespace tolm
