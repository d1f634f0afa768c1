// The browser step of a Microsoft sign-in.
#include "browser_sign_in.h"

#include "loopback_redirect.h"

#include "accounts/reauth_model.h"
#include "bridge/tolm_error.h"

#include <QDesktopServices>
#include <QProcess>
#include <QPromise>
#include <QUrl>

namespace tolm {

namespace {

ReauthModel::BrowserOutcome badUrl()
{
    return std::unexpected(BridgeError(TolmError(12, "bad sign-in URL", std::nullopt)));
}

} // namespace

BrowserSignIn::BrowserSignIn(QObject *parent) : QObject(parent) {}

BrowserSignIn::~BrowserSignIn()
{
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
    if (m_command.isEmpty())
        return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    QStringList arguments = m_command.mid(1);
    arguments << url;
    return QProcess::startDetached(m_command.front(), arguments);
}

void BrowserSignIn::cancel()
{
    if (m_end) {
        auto end = std::move(m_end);
        m_end = nullptr;
        end(true);
    }
}

void BrowserSignIn::signIn(QObject *object)
{
    auto *model = qobject_cast<ReauthModel *>(object);
    if (!model || m_waiting || m_end)
        return;
    auto *redirect = new LoopbackRedirect(this);
    m_redirect = redirect;
    if (!redirect->listen(QString::fromLatin1(redirectPath))) {
        delete redirect;
        return;
    }
    const std::string redirectUri = redirect->redirectUri().toStdString();
    QPointer<BrowserSignIn> self(this);
    model->signInWithMicrosoft(
        [self, redirect](const OAuthBegun &begun) -> QFuture<ReauthModel::BrowserOutcome> {
            const QUrl url(QString::fromStdString(begun.url), QUrl::StrictMode);
            const QString state = LoopbackRedirect::stateOf(url);
            if (!self || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
                state.isEmpty()) {
                if (self)
                    redirect->deleteLater();
                return QtFuture::makeReadyFuture(badUrl());
            }
            auto promise = std::make_shared<QPromise<ReauthModel::BrowserOutcome>>();
            QFuture<ReauthModel::BrowserOutcome> future = promise->future();
            promise->start();
            // Ends the wait once: with the address, or cancelled.
            auto finish = [self, redirect, promise](std::optional<QUrl> address) {
                if (self) {
                    self->m_end = nullptr;
                    self->setWaiting(false);
                }
                redirect->close();
                redirect->deleteLater();
                promise->addResult(ReauthModel::BrowserOutcome(std::move(address)));
                promise->finish();
            };
            redirect->expectState(state);
            QObject::connect(redirect, &LoopbackRedirect::received, redirect,
                             [finish](const QUrl &address) { finish(address); });
            self->m_end = [finish](bool) { finish(std::nullopt); };
            self->setWaiting(true);
            if (!self->open(url.toString(QUrl::FullyEncoded)))
                self->cancel();
            return future;
        },
        redirectUri);
    // A sign-in the model would not start (another one works) leaves
    // nothing listening.
    if (model->state() != ReauthModel::State::working && !m_end) {
        redirect->close();
        redirect->deleteLater();
    }
}

} // namespace tolm
