// The browser step of a Microsoft sign-in.
#include "browser_sign_in.h"

#include "loopback_redirect.h"

#include "account_setup.h"
#include "app_model.h"
#include "setup_session.h"
#include "accounts/reauth_model.h"
#include "bridge/engine_client.h"
#include "bridge/tolm_error.h"

#include <QDesktopServices>
#include <QProcess>
#include <QPromise>
#include "bridge/tolm_core.h"
#include <QUrl>

namespace tolm {

namespace {

// A failure, unlike a cancelled sign-in, which is a successful Result holding no address. Callers
// can tell the two apart by that.
Result<std::optional<QUrl>> badUrl()
{
    return std::unexpected(BridgeError(TolmError(12, "bad sign-in URL", std::nullopt)));
}

} // namespace

BrowserSignIn::BrowserSignIn(QObject *parent) : QObject(parent) {}

BrowserSignIn::~BrowserSignIn()
{
    // Completes a pending future as cancelled, so that whoever waits for it isn't left hanging.
    // The QObject part still exists at this point, so the QPointer in the finish step is still set
    // and the members are reset as usual.
    cancel();
}

void BrowserSignIn::setBrowserCommand(const QStringList &command)
{
    if (m_command == command)
        return;
    m_command = command;
    emit browserCommandChanged();
}

void BrowserSignIn::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged();
}

bool BrowserSignIn::open(const QString &url)
{
    // With a command set, its first entry is the program and the address goes last: ["viewer",
    // "-n"] runs viewer -n <address>. True means only that the launch worked, not that a page was
    // shown.
    if (m_command.isEmpty())
        return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    QStringList arguments = m_command.mid(1);
    arguments << url;
    return QProcess::startDetached(m_command.front(), arguments);
}

void BrowserSignIn::cancel()
{
    // Moved out before the call because the callback clears m_end itself, which would otherwise
    // destroy the function while it runs. With nothing waiting this does nothing, so repeated
    // calls are harmless.
    if (m_end) {
        auto end = std::move(m_end);
        m_end = nullptr;
        end(true);
    }
}

std::string BrowserSignIn::prepare()
{
    // One sign-in at a time. The empty string makes signIn stop, whereas the wizard's request goes
    // out with its redirect unchanged.
    if (m_waiting || m_end)
        return {};
    // An address prepared earlier may still be listening if its sign-in never got as far as the
    // browser.
    dropRedirect();
    auto *redirect = new LoopbackRedirect(this);
    if (!redirect->listen(QString::fromLatin1(redirectPath))) {
        delete redirect;
        return {};
    }
    m_redirect = redirect;
    return redirect->redirectUri().toStdString();
}

void BrowserSignIn::dropRedirect()
{
    if (m_redirect) {
        // Closed at once, but deleted later: this can run inside the redirect's own `received`
        // signal, where deleting the sender directly would crash.
        m_redirect->close();
        m_redirect->deleteLater();
    }
    m_redirect = nullptr;
}

QFuture<BrowserSignIn::Outcome> BrowserSignIn::authenticate(const OAuthBegun &begun)
{
    QPointer<LoopbackRedirect> redirect = m_redirect;
    const QUrl url(QString::fromStdString(begun.url), QUrl::StrictMode);
    const QString state = LoopbackRedirect::stateOf(url);
    // All checks come before the browser opens. Without a state, the page coming back could not be
    // matched to this sign-in.
    if (!redirect || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        state.isEmpty()) {
        dropRedirect();
        return QtFuture::makeReadyFuture(badUrl());
    }
    // Shared because QPromise can only be moved, while the finish step is copied into both the
    // signal connection and m_end.
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QPointer<BrowserSignIn> self(this);
    // Ends the wait once: with the address, or cancelled.
    auto finish = [self, redirect, promise](std::optional<QUrl> address) {
        if (self) {
            self->m_end = nullptr;
            if (self->m_redirect == redirect)
                self->dropRedirect();
            self->setWaiting(false);
        }
        // The members are reset before the promise completes, so a continuation may start the next
        // sign-in right away; prepare() would refuse it while m_end or waiting was still set. The
        // promise completes even if this object is gone.
        promise->addResult(Outcome(std::move(address)));
        promise->finish();
    };
    redirect->expectState(state);
    QObject::connect(redirect, &LoopbackRedirect::received, redirect,
                     [finish](const QUrl &address) { finish(address); });
    m_end = [finish](bool) { finish(std::nullopt); };
    setWaiting(true);
    // A browser that doesn't open ends as cancelled, not as an error, so the returned future is
    // then already finished. This relies on m_end being set beforehand.
    if (!open(url.toString(QUrl::FullyEncoded)))
        cancel();
    return future;
}

void BrowserSignIn::signIn(QObject *object)
{
    auto *model = qobject_cast<ReauthModel *>(object);
    if (!model || model->state() == ReauthModel::State::working)
        return;
    const std::string redirectUri = prepare();
    if (redirectUri.empty())
        return;
    QPointer<BrowserSignIn> self(this);
    model->signInWithMicrosoft(
        [self](const OAuthBegun &begun) -> QFuture<Outcome> {
            if (!self)
                return QtFuture::makeReadyFuture(Outcome(std::optional<QUrl>()));
            return self->authenticate(begun);
        },
        redirectUri);
}

void BrowserSignIn::attach(QObject *object)
{
    auto *setup = qobject_cast<AccountSetup *>(object);
    if (!setup)
        return;
    QPointer<BrowserSignIn> self(this);
    // Runs for each sign-in the wizard begins, so each gets a fresh loopback address. Engine and
    // request are captured by value, since the work can outlast this call.
    setup->setBeginSignIn([self](const EngineClient &engine, OAuthBeginRequest request) {
        if (self) {
            const std::string redirectUri = self->prepare();
            if (!redirectUri.empty())
                request.redirectUri = redirectUri;
        }
        return TolmCore::offThread([engine, request] { return engine.beginOAuth(request); });
    });
    setup->setAuthenticate([self](const OAuthBegun &begun) -> QFuture<Outcome> {
        if (!self)
            return QtFuture::makeReadyFuture(Outcome(std::optional<QUrl>()));
        return self->authenticate(begun);
    });
}

} // namespace tolm
