// ProviderDetector: what kind of account an e-mail address belongs to. A
// Google account (signed in with an app password), a Microsoft account
// (signed in through the browser), or another IMAP server, for which the
// form is prefilled with the hosts to try, the port, where that came from
// and whether the provider wants an app password.
//
// Built-in tables first (no network for the common providers), then the
// domain's MX hosts, then its IMAP-over-TLS SRV records, and last a guess
// from the domain. An SRV answer is not authenticated, so a target outside
// the address's own domain is never prefilled: it is offered after the
// guesses, for the user to confirm before any password goes there.
//
// Threads: the tables and the pure functions may be used anywhere; detect()
// runs its lookups from the calling thread, which needs an event loop.
#pragma once

#include "accounts/dns_lookup.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tolm {

struct ImapGuess {
    struct Source {
        enum class Kind { known, srv, guess };
        Kind kind = Kind::guess;
        QString name;  // known: the provider's display name
        static Source known(QString name) { return {Kind::known, std::move(name)}; }
        static Source srv() { return {Kind::srv, {}}; }
        static Source guess() { return {Kind::guess, {}}; }
        bool operator==(const Source &) const = default;
    };

    QStringList hosts;  // in the order to try them
    std::uint16_t port = 993;
    Source source;
    bool needsAppPassword = false;
    // Servers the domain's SRV record names outside the domain itself: not
    // tried unless the user confirms one ("Use the server X?").
    QList<SrvTarget> needsConfirmation;

    bool operator==(const ImapGuess &) const = default;
};

// A Google account, a Microsoft account, or another IMAP server. Only the
// fields of the provider's own kind mean anything.
class MailProvider {
public:
    enum class Kind { gmail, microsoft, imap };

    static MailProvider gmail(bool workspace) { return MailProvider(Kind::gmail, workspace, false, {}); }
    static MailProvider microsoft(bool personal) { return MailProvider(Kind::microsoft, false, personal, {}); }
    static MailProvider imap(ImapGuess guess) { return MailProvider(Kind::imap, false, false, std::move(guess)); }

    Kind kind() const { return m_kind; }
    // gmail: false for Gmail's own domains, true for a domain whose mail Google receives.
    bool workspace() const { return m_workspace; }
    // microsoft: true for Microsoft's consumer domains, false for Microsoft 365.
    bool personal() const { return m_personal; }
    // imap: what to prefill.
    const ImapGuess *asImap() const { return m_kind == Kind::imap ? &m_imap : nullptr; }

    bool operator==(const MailProvider &) const = default;

private:
    MailProvider(Kind kind, bool workspace, bool personal, ImapGuess imap)
        : m_kind(kind), m_workspace(workspace), m_personal(personal), m_imap(std::move(imap))
    {
    }

    Kind m_kind;
    bool m_workspace;
    bool m_personal;
    ImapGuess m_imap;
};

namespace providers {

struct Known {
    QString name;
    QStringList domains;
    QString host;
    bool appPassword = false;
};

// The built-in providers, searched in this order.
const std::vector<Known> &known();
const QStringList &gmailDomains();

// The address's domain, lower-cased, or nothing when the address has none
// that could be a mail domain.
std::optional<QString> domainOf(const QString &address);
bool isMicrosoftPersonal(const QString &domain);
// From the tables alone, without the network.
std::optional<MailProvider> offline(const QString &address);
// Google or Microsoft 365, decided by the first MX host of either family.
std::optional<MailProvider> fromMX(const QStringList &hosts);
// The IMAP guess for a domain from its SRV records (which may be empty).
MailProvider fromSRV(const QString &domain, const QList<SrvTarget> &records);

// Never fails: an address without a valid domain gives nothing, every
// lookup that fails only moves on to the next step. The lookup object must
// stay alive until the future finishes (the shared pointer sees to that).
QFuture<std::optional<MailProvider>> detect(const QString &address, std::shared_ptr<DNSLookup> dns);

} // namespace providers

} // namespace tolm
