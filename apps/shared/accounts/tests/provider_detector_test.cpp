// Provider detection through a counting DNS of the test's own: the built-in
// tables without any query, the MX families, SRV targets inside and outside
// the address's domain, and lookups that come back empty (time-out).
#include "accounts/provider_detector.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace providers;
using Source = ImapGuess::Source;

// Both lookups return futures that are already finished and give the same records for whatever
// domain is asked. A test sets mxHosts and srv before detection; left alone they are empty, which
// stands for a lookup that found nothing. The order and number of queries can be read from asked,
// as in "MX example.com".
class FakeDNS final : public DNSLookup {
public:
    QFuture<QStringList> mx(const QString &domain) override
    {
        asked << "MX " + domain;
        return QtFuture::makeReadyFuture(mxHosts);
    }
    QFuture<QList<SrvTarget>> imapsSRV(const QString &domain) override
    {
        asked << "SRV " + domain;
        return QtFuture::makeReadyFuture(srv);
    }

    QStringList mxHosts;
    QList<SrvTarget> srv;
    QStringList asked;
};

std::optional<MailProvider> detected(const QString &address, const std::shared_ptr<FakeDNS> &dns)
{
    // Detection is asynchronous, so the event loop has to run until the future finishes; simply
    // blocking on it could hold up steps that are delivered through that loop.
    auto future = detect(address, dns);
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
    return future.result();
}

// Builds the expected value for comparison. The order of hosts counts, since the first is the
// preferred one, and by default nothing is left for a person to confirm.
MailProvider imap(QStringList hosts, std::uint16_t port, Source source, bool appPassword = false,
                  QList<SrvTarget> confirm = {})
{
    return MailProvider::imap(ImapGuess{.hosts = std::move(hosts), .port = port, .source = std::move(source),
                                        .needsAppPassword = appPassword, .needsConfirmation = std::move(confirm)});
}

TEST(ProviderDetector, BuiltInProvidersNeedNoQuery)
{
    // Spaces around the address and its case do not matter. The rows that expect nothing each have
    // an unusable domain: a one-letter ending, an underscore, a leading hyphen, an empty label, a
    // label of 64 characters where DNS allows 63, or no domain at all.
    const struct {
        QString address;
        std::optional<MailProvider> provider;
    } cases[] = {
        {"  Ann@GMAIL.com ", MailProvider::gmail(false)},
        {"ann@googlemail.com", MailProvider::gmail(false)},
        {"ann@hotmail.co.uk", MailProvider::microsoft(true)},
        {"ann@outlook.de", MailProvider::microsoft(true)},
        {"ann@msn.com", MailProvider::microsoft(true)},
        {"ann@me.com", imap({"imap.mail.me.com"}, 993, Source::known("iCloud"), true)},
        {"ann@gmx.de", imap({"imap.gmx.net"}, 993, Source::known("GMX"), false)},
        {"ann@fastmail.fm", imap({"imap.fastmail.com"}, 993, Source::known("Fastmail"), true)},
        {"ann@example.c", std::nullopt},
        {"ann@exa_mple.com", std::nullopt},
        {"ann@-example.com", std::nullopt},
        {"ann@example..com", std::nullopt},
        {"ann@" + QString(64, u'a') + ".com", std::nullopt},
        {"ann", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        auto dns = std::make_shared<FakeDNS>();
        EXPECT_EQ(detected(c.address, dns), c.provider);
        // This holds for the malformed addresses too: they are turned down before a lookup is
        // made.
        EXPECT_TRUE(dns->asked.isEmpty()) << dns->asked.join(", ").toStdString();
    }
}

TEST(ProviderDetector, TheTablesHoldEachDomainOnceInLowerCase)
{
    // The Gmail domains and those of the known providers go into one list, so a domain that
    // appears in both tables is caught as well as one repeated within a table.
    QStringList all = gmailDomains();
    for (const auto &row : known()) {
        EXPECT_FALSE(row.host.isEmpty()) << row.name.toStdString();
        all << row.domains;
    }
    // Adding a provider to the table or removing one means changing this count.
    ASSERT_EQ(known().size(), 10u);
    for (const auto &domain : all) {
        // The count on the next line is case-sensitive, so without this check "GMX.de" and
        // "gmx.de" would pass as two different domains.
        EXPECT_EQ(domain, domain.toLower());
        EXPECT_EQ(all.count(domain), 1) << domain.toStdString();
    }
}

TEST(ProviderDetector, ASubdomainOfAKnownDomainAsksTheDNS)
{
    auto dns = std::make_shared<FakeDNS>();
    // The table matches whole domains only: gmx.de is listed, eu.gmx.de is not. Detection then
    // asks for MX, then SRV, and with both empty puts "imap." and "mail." before the domain as a
    // guess.
    const auto provider = detected("ann@eu.gmx.de", dns);
    EXPECT_EQ(dns->asked, (QStringList{"MX eu.gmx.de", "SRV eu.gmx.de"}));
    EXPECT_EQ(provider, imap({"imap.eu.gmx.de", "mail.eu.gmx.de"}, 993, Source::guess()));
}

TEST(ProviderDetector, TheFirstMXHostOfEitherFamilyDecides)
{
    // Hosts are tried in the order given, ignoring case and a trailing dot. A host of neither
    // family is passed over, so "mx.example.com" does not stop the Microsoft host after it from
    // deciding. Matching goes by whole labels: "evilgoogle.com" ends in "google.com" but is not
    // below it.
    const struct {
        const char *name;
        QStringList hosts;
        std::optional<MailProvider> provider;  // nothing: went on to SRV
    } cases[] = {
        {"Google Workspace", {"aspmx.l.google.com."}, MailProvider::gmail(true)},
        {"Google's legacy mail domain", {"alt1.gmr-smtp-in.l.googlemail.com"}, MailProvider::gmail(true)},
        {"Google's relay", {"SMTP.GOOGLE.COM"}, MailProvider::gmail(true)},
        {"Microsoft 365 first, Google second", {"example-com.mail.protection.outlook.com", "aspmx.l.google.com"},
         MailProvider::microsoft(false)},
        {"neither family first", {"mx.example.com", "example-com.mx.microsoft."}, MailProvider::microsoft(false)},
        {"a look-alike that is not below the family", {"evilgoogle.com"}, std::nullopt},
        {"no MX hosts", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dns = std::make_shared<FakeDNS>();
        dns->mxHosts = c.hosts;
        const auto provider = detected("ann@example.com", dns);
        // A row without a provider still ends in a result, because detection goes on to SRV and,
        // with no records there, to the guessed names.
        if (c.provider) {
            EXPECT_EQ(provider, c.provider);
            EXPECT_EQ(dns->asked, QStringList{"MX example.com"}) << "one query when MX decides";
        } else {
            EXPECT_EQ(dns->asked, (QStringList{"MX example.com", "SRV example.com"}));
            EXPECT_EQ(provider, imap({"imap.example.com", "mail.example.com"}, 993, Source::guess()));
        }
    }
}

TEST(ProviderDetector, SRVTargetsInsideTheDomainArePrefilled)
{
    // A target inside the domain goes ahead of the two guessed names, in lower case and without
    // its trailing dot, and its port is used for the whole list. A target equal to a guessed name
    // is not listed twice: "imap.example.com" gives two hosts, while "example.com" gives three.
    // The root target counts as no record at all.
    const struct {
        const char *name;
        QList<SrvTarget> records;
        MailProvider provider;
    } cases[] = {
        {"one target below the domain, port 143", {{"Mail.Example.com.", 143}},
         imap({"mail.example.com", "imap.example.com"}, 143, Source::srv())},
        {"the target is imap.<domain> itself", {{"imap.example.com", 993}},
         imap({"imap.example.com", "mail.example.com"}, 993, Source::srv())},
        {"the domain itself", {{"example.com", 993}},
         imap({"example.com", "imap.example.com", "mail.example.com"}, 993, Source::srv())},
        {"a root target declares no service", {{".", 993}},
         imap({"imap.example.com", "mail.example.com"}, 993, Source::guess())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dns = std::make_shared<FakeDNS>();
        dns->srv = c.records;
        EXPECT_EQ(detected("ann@example.com", dns), c.provider);
    }
}

TEST(ProviderDetector, SRVTargetsOutsideTheDomainAreOnlyOfferedForConfirmation)
{
    // An outside target changes neither the hosts nor the port: with "evilexample.com" on 143 the
    // guess stays on 993. In the mixed row the inside target sets port 994 and the source,
    // although the outside one comes first in the reply.
    const struct {
        const char *name;
        QList<SrvTarget> records;
        MailProvider provider;
    } cases[] = {
        {"a hosting provider's server", {{"imap.hoster.net", 993}},
         imap({"imap.example.com", "mail.example.com"}, 993, Source::guess(), false, {{"imap.hoster.net", 993}})},
        {"a name that only ends like the domain", {{"evilexample.com", 143}},
         imap({"imap.example.com", "mail.example.com"}, 993, Source::guess(), false, {{"evilexample.com", 143}})},
        {"one inside, one outside: the port is the inside one's",
         {{"imap.attacker.test", 143}, {"secure.example.com", 994}},
         imap({"secure.example.com", "imap.example.com", "mail.example.com"}, 994, Source::srv(), false,
              {{"imap.attacker.test", 143}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dns = std::make_shared<FakeDNS>();
        dns->srv = c.records;
        const auto provider = detected("ann@example.com", dns);
        EXPECT_EQ(provider, c.provider);
        // Both the result and its IMAP part have to be present before the loop below dereferences
        // them.
        ASSERT_TRUE(provider && provider->asImap());
        for (const auto &offered : provider->asImap()->needsConfirmation)
            EXPECT_FALSE(provider->asImap()->hosts.contains(offered.host)) << "never prefilled";
    }
}

// The DNS carries any bytes in a name and a target outside the domain is
// shown for a person to choose: what is no host name is neither offered nor
// used.
TEST(ProviderDetector, SRVTargetsThatAreNoHostNamesAreDropped)
{
    const QString longLabel = QString(64, u'a');
    // Some of these, such as "-imap.example.com" and "imap..example.com", end in the address's own
    // domain and would be prefilled if only the ending were compared. Others, such as
    // "a&b.hoster.net", would be offered for confirmation. The check on the name itself therefore
    // has to come before the sorting into inside and outside.
    const QList<SrvTarget> records = {{"<b>Use</b>.attacker.test", 993},
                                      {"mail example.com", 993},
                                      {"imap.example.com\nx", 993},
                                      {"-imap.example.com", 993},
                                      {"imap..example.com", 993},
                                      {"a&b.hoster.net", 993},
                                      {longLabel + ".example.com", 993}};
    for (const SrvTarget &record : records) {
        SCOPED_TRACE(record.host.toStdString());
        auto dns = std::make_shared<FakeDNS>();
        // One record at a time, so that a name wrongly accepted cannot hide behind another that
        // was dropped.
        dns->srv = {record};
        EXPECT_EQ(detected("ann@example.com", dns), imap({"imap.example.com", "mail.example.com"}, 993, Source::guess()));
    }
    // Beside a good target the bad one is left out, and the good one stays.
    auto dns = std::make_shared<FakeDNS>();
    // The bad record comes first and has another port, so the result also shows that records are
    // judged singly and that nothing of the dropped one is carried over.
    dns->srv = {{"<img src=x>.hoster.net", 143}, {"imap.hoster.net", 993}};
    EXPECT_EQ(detected("ann@example.com", dns),
              imap({"imap.example.com", "mail.example.com"}, 993, Source::guess(), false, {{"imap.hoster.net", 993}}));
}

TEST(ProviderDetector, AnInternationalDomainMatchesItsTargetsInEitherForm)
{
    auto dns = std::make_shared<FakeDNS>();
    // The address has the domain in Unicode and the target has it in its ASCII form. Unless both
    // are brought to one form before they are compared, the target would look like an outside one
    // and end up in needsConfirmation.
    dns->srv = {{"imap.xn--bcher-kva.de", 993}};
    const auto provider = detected("ann@bücher.de", dns);
    ASSERT_TRUE(provider && provider->asImap());
    EXPECT_EQ(provider->asImap()->source, Source::srv());
    EXPECT_TRUE(provider->asImap()->needsConfirmation.isEmpty());
}

TEST(ProviderDetector, LookupsThatComeBackEmptyEndInTheGuess)
{
    // A lookup that times out answers an empty list; detection goes on.
    auto dns = std::make_shared<FakeDNS>();
    EXPECT_EQ(detected("ann@example.org", dns), imap({"imap.example.org", "mail.example.org"}, 993, Source::guess()));
    // An empty MX answer does not end detection early: the SRV query is still made before the
    // guess.
    EXPECT_EQ(dns->asked.size(), 2);
}

} // namespace
} // namespace tolm
