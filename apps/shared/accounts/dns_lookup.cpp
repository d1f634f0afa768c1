// SystemDNS: one QDnsLookup per query, aborted at the time-out.
#include "accounts/dns_lookup.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace tolm {

namespace {

// A name that is the root (a domain that declares "no service here").
bool isRoot(const QString &name)
{
    return name.isEmpty() || name == QStringLiteral(".");
}

// Runs one query; `read` turns the finished lookup into the answer. The
// lookup lives until it finishes, by answer or by abort at the time-out.
template <typename Answer, typename Read>
QFuture<Answer> query(QDnsLookup::Type type, const QString &name, std::chrono::milliseconds timeout,
                      const QString &nameserver, Read read)
{
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> future = promise->future();

    auto *lookup = nameserver.isEmpty() ? new QDnsLookup(type, name)
                                        : new QDnsLookup(type, name, QHostAddress(nameserver));
    auto *timer = new QTimer(lookup);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, lookup, &QDnsLookup::abort);
    QObject::connect(lookup, &QDnsLookup::finished, lookup, [lookup, promise, read] {
        promise->addResult(lookup->error() == QDnsLookup::NoError ? read(*lookup) : Answer{});
        promise->finish();
        lookup->deleteLater();
    });
    lookup->lookup();
    timer->start(timeout);
    return future;
}

} // namespace

QFuture<QStringList> SystemDNS::mx(const QString &domain)
{
    return query<QStringList>(QDnsLookup::MX, domain, m_timeout, m_nameserver, [](const QDnsLookup &lookup) {
        QStringList hosts;
        for (const auto &record : lookup.mailExchangeRecords()) {
            if (!isRoot(record.exchange()))
                hosts << record.exchange();
        }
        return hosts;
    });
}

QFuture<QList<SrvTarget>> SystemDNS::imapsSRV(const QString &domain)
{
    return query<QList<SrvTarget>>(QDnsLookup::SRV, QStringLiteral("_imaps._tcp.") + domain, m_timeout,
                                   m_nameserver, [](const QDnsLookup &lookup) {
                                       QList<SrvTarget> targets;
                                       for (const auto &record : lookup.serviceRecords()) {
                                           if (!isRoot(record.target()) && record.port() != 0)
                                               targets << SrvTarget{record.target(), record.port()};
                                       }
                                       return targets;
                                   });
}

} // namespace tolm
