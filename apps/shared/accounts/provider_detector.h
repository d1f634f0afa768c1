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
#include <variant>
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

class MailProvider {
public:
    struct Gmail {
        bool workspace = false;  // false for Gmail's own domains
        bool operator==(const Gmail &) const = default;
    };
    struct Microsoft {
        bool personal = false;  // true for Microsoft's consumer domains
        bool operator==(const Microsoft &) const = default;
    };

    static MailProvider gmail(bool workspace) { return MailProvider(Gmail{workspace}); }
    static MailProvider microsoft(bool personal) { return MailProvider(Microsoft{personal}); }
    static MailProvider imap(ImapGuess guess) { return MailProvider(std::move(guess)); }

    const Gmail *asGmail() const { return std::get_if<Gmail>(&m_value); }
    const Microsoft *asMicrosoft() const { return std::get_if<Microsoft>(&m_value); }
    const ImapGuess *asImap() const { return std::get_if<ImapGuess>(&m_value); }

    bool operator==(const MailProvider &) const = default;

private:
    using Value = std::variant<Gmail, Microsoft, ImapGuess>;
    explicit MailProvider(Value value) : m_value(std::move(value)) {}
    Value m_value;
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
