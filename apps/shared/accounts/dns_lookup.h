// DNSLookup: the two DNS answers provider detection asks for a mail domain,
// its MX hosts and its IMAP-over-TLS SRV records, behind an interface so
// that any source of answers can be plugged in. A lookup never fails: no
// network, no such name, a refused query, a time-out or unreadable records
// all come back as an empty (or shorter) list.
//
// SystemDNS asks the system resolver through QDnsLookup, each query bounded
// by its time-out. Qt orders the answers itself (lowest preference or
// priority first) and shuffles records of equal preference, as RFC 5321 and
// RFC 2782 ask; callers take that order as it comes.
//
// Threads: call on a thread with an event loop (the GUI thread); the
// futures finish on that thread.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace tolm {

struct SrvTarget {
    QString host;
    std::uint16_t port = 0;
    bool operator==(const SrvTarget &) const = default;
};

class DNSLookup {
public:
    virtual ~DNSLookup() = default;
    // Exchange host names, best preference first.
    virtual QFuture<QStringList> mx(const QString &domain) = 0;
    // The records of "_imaps._tcp.<domain>", lowest priority first.
    virtual QFuture<QList<SrvTarget>> imapsSRV(const QString &domain) = 0;
};

class SystemDNS final : public DNSLookup {
public:
    explicit SystemDNS(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    QFuture<QStringList> mx(const QString &domain) override;
    QFuture<QList<SrvTarget>> imapsSRV(const QString &domain) override;

    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Asks this IPv4 name server (port 53) instead of the system's; for
    // tests with a scripted server.
    void setNameserver(const QString &address) { m_nameserver = address; }

private:
    std::chrono::milliseconds m_timeout;
    QString m_nameserver;
};

} // namespace tolm
