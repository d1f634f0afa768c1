// ProviderDetector: the provider tables, the domain rule, and detection
// through MX and SRV lookups.
#include "accounts/provider_detector.h"

#include "services/field_limits.h"

#include <QPromise>
#include <QUrl>

namespace tolm {

namespace {

const QString kMicrosoftConsumerDomain = QStringLiteral("msn.com");
// Each brand followed by "." so that every country variant matches.
const QStringList kMicrosoftConsumerPrefixes = {QStringLiteral("outlook."), QStringLiteral("hotmail."),
                                                QStringLiteral("live.")};

// The leading dot ties a match to a label boundary: aspmx.l.google.com ends with ".google.com",
// notgoogle.com does not.
const QStringList kGoogleMailSuffixes = {QStringLiteral(".google.com"), QStringLiteral(".googlemail.com")};
const QString kGoogleRelayHost = QStringLiteral("smtp.google.com");
const QStringList kMicrosoft365Suffixes = {QStringLiteral(".mail.protection.outlook.com"),
                                           QStringLiteral(".mx.microsoft")};

// Lower case, without leading and trailing dots.
QString normalizedHost(const QString &host)
{
    // DNS names may arrive in mixed case and with a final dot, and either would defeat the suffix
    // tests: "MX.Example.COM." becomes "mx.example.com". A name made only of dots becomes empty.
    QString text = host.toLower();
    while (text.startsWith(u'.'))
        text.remove(0, 1);
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Whether a record's target is a host name a server can have: labels of
// letters, digits, hyphens (and the underscores some zones use), within the
// DNS's lengths, in ASCII (IDNA) form. The DNS carries any bytes in a name,
// and a target is shown to be chosen, so anything else is no server.
bool isHostName(const QString &host)
{
    // toAce returns an empty array for a name it cannot convert, which is refused here. The label
    // checks then run on the ACE bytes, so a Unicode label is judged in its "xn--" form.
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty() || !FieldLimits::hostFits(host))
        return false;
    for (const QByteArray &label : ace.split('.')) {
        // An empty label comes from two dots in a row, as in "a..b".
        if (label.isEmpty() || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (const char c : label) {
            const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '_';
            if (!ldh)
                return false;
        }
    }
    return true;
}

// The host as the DNS sees it, for comparing names that may be written
// in Unicode on one side and in ACE on the other.
QString asciiName(const QString &host)
{
    // Without the fallback, two different names that cannot be converted would both become empty
    // and compare as equal.
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host.toLower() : QString::fromLatin1(ace).toLower();
}

// The address's own domain, or a name below it.
bool isWithin(const QString &host, const QString &domain)
{
    const QString name = asciiName(host);
    const QString own = asciiName(domain);
    // The dot placed before the domain keeps lookalikes out: for example.com, imap.example.com is
    // within it and badexample.com is not.
    return name == own || name.endsWith(u'.' + own);
}

} // namespace

const std::vector<providers::Known> &providers::known()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<Known> table = {
        {"iCloud", {"icloud.com", "me.com", "mac.com"}, "imap.mail.me.com", true},
        {"Yahoo", {"yahoo.com", "ymail.com", "rocketmail.com", "yahoo.co.uk"}, "imap.mail.yahoo.com", true},
        {"AOL", {"aol.com"}, "imap.aol.com", true},
        {"GMX", {"gmx.net", "gmx.de", "gmx.com", "gmx.at"}, "imap.gmx.net", false},
        {"Web.de", {"web.de"}, "imap.web.de", false},
        {"Zoho", {"zoho.com", "zohomail.com", "zoho.eu"}, "imap.zoho.com", false},
        {"Fastmail", {"fastmail.com", "fastmail.fm"}, "imap.fastmail.com", true},
        {"IONOS", {"ionos.de", "ionos.com"}, "imap.ionos.de", false},
        {"Yandex", {"yandex.com", "yandex.ru"}, "imap.yandex.com", true},
        {"Mail.ru", {"mail.ru"}, "imap.mail.ru", true},
    };
    return table;
}

const QStringList &providers::gmailDomains()
{
    static const QStringList domains = {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")};
    return domains;
}

std::optional<QString> providers::domainOf(const QString &address)
{
    const QString text = address.trimmed();
    const qsizetype at = text.lastIndexOf(u'@');
    // Refuses both a missing "@" (-1) and an empty local part (0). Searching from the end means
    // that only the text after the last "@" is taken as the domain.
    if (at <= 0)
        return std::nullopt;
    const QString domain = text.mid(at + 1).toLower();
    // Empty parts are kept so that "example..com" and "example.com." produce an empty piece, which
    // the loop below refuses. Skipping them would let both through.
    const QStringList pieces = domain.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.toUcs4().size() > 63)
            return std::nullopt;
    }
    // Walks whole code points, so a letter stored as a surrogate pair is tested as one character.
    // Letters of any script pass, as in "münchen.de"; spaces and underscores do not.
    for (const char32_t c : domain.toUcs4()) {
        if (c != U'-' && c != U'.' && !QChar::isLetter(c) && !QChar::isNumber(c))
            return std::nullopt;
    }
    if (domain.startsWith(u'-') || pieces.last().toUcs4().size() < 2)
        return std::nullopt;
    return domain;
}

bool providers::isMicrosoftPersonal(const QString &domain)
{
    if (domain == kMicrosoftConsumerDomain)
        return true;
    // Matching at the start of the domain accepts hotmail.co.uk through "hotmail." but not
    // myhotmail.com.
    for (const QString &prefix : kMicrosoftConsumerPrefixes) {
        if (domain.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<MailProvider> providers::offline(const QString &address)
{
    const auto domain = domainOf(address);
    if (!domain)
        return std::nullopt;
    // The tables hold lower-case names and are compared whole. That works because domainOf() has
    // already lower-cased the domain, and it means a subdomain of a listed domain does not match.
    if (gmailDomains().contains(*domain))
        return MailProvider::gmail(false);
    if (isMicrosoftPersonal(*domain))
        return MailProvider::microsoft(true);
    for (const Known &row : known()) {
        if (row.domains.contains(*domain)) {
            return MailProvider::imap(ImapGuess{.hosts = {row.host}, .port = 993,
                                                .source = ImapGuess::Source::known(row.name),
                                                .needsAppPassword = row.appPassword, .needsConfirmation = {}});
        }
    }
    return std::nullopt;
}

std::optional<MailProvider> providers::fromMX(const QStringList &hosts)
{
    // The order of the hosts decides, and hosts of neither family are passed over:
    // {"mx.filter.example", "aspmx.l.google.com"} still gives a Google workspace account.
    for (const QString &raw : hosts) {
        const QString host = normalizedHost(raw);
        const auto endsWithAny = [&host](const QStringList &suffixes) {
            return std::any_of(suffixes.begin(), suffixes.end(),
                               [&host](const QString &suffix) { return host.endsWith(suffix); });
        };
        if (endsWithAny(kGoogleMailSuffixes) || host == kGoogleRelayHost)
            return MailProvider::gmail(true);
        if (endsWithAny(kMicrosoft365Suffixes))
            return MailProvider::microsoft(false);
    }
    return std::nullopt;
}

MailProvider providers::fromSRV(const QString &domain, const QList<SrvTarget> &records)
{
    ImapGuess guess;
    for (const SrvTarget &record : records) {
        // The final dot has to go before isHostName(), which would see an empty last label and
        // drop a good record.
        const QString host = normalizedHost(record.host);
        if (!isHostName(host))
            continue;
        if (!isWithin(host, domain)) {
            // The outside target keeps its own port, since guess.port belongs to the hosts inside
            // the domain.
            guess.needsConfirmation << SrvTarget{host, record.port};
            continue;
        }
        // A guess has one port for all its hosts. The first accepted record inside the domain sets
        // it; later ones add only their host.
        if (guess.hosts.isEmpty())
            guess.port = record.port;
        guess.hosts << host;
    }
    // Both values are taken before the guessed names are added, after which the list could no
    // longer tell whether a record supplied a host. For example.com with the one record
    // mail.example.com:993, the hosts become mail.example.com, then imap.example.com, and the
    // source is srv.
    const bool fromRecords = !guess.hosts.isEmpty();
    const QStringList recordHosts = guess.hosts;
    for (const QString &name : {QStringLiteral("imap.") + domain, QStringLiteral("mail.") + domain}) {
        if (!recordHosts.contains(name))
            guess.hosts << name;
    }
    if (fromRecords) {
        guess.source = ImapGuess::Source::srv();
    } else {
        // Also reached when every usable record points outside the domain: the hosts are then just
        // the two guesses, and the outside targets wait in needsConfirmation.
        guess.port = 993;
        guess.source = ImapGuess::Source::guess();
    }
    return MailProvider::imap(std::move(guess));
}

QFuture<std::optional<MailProvider>> providers::detect(const QString &address, std::shared_ptr<DNSLookup> dns)
{
    // A table match returns a future that is already finished, and no DNS query is made.
    if (auto provider = offline(address))
        return QtFuture::makeReadyFuture(std::optional<MailProvider>(std::move(*provider)));
    // offline() gives nothing both for an unusable address and for a domain it does not know.
    // Asking for the domain again separates the two, and only the second goes on to DNS.
    const auto domain = domainOf(address);
    if (!domain)
        return QtFuture::makeReadyFuture(std::optional<MailProvider>());

    // Shared by the continuations below, because the promise has to outlive this call and be
    // completed by whichever step settles the answer.
    auto promise = std::make_shared<QPromise<std::optional<MailProvider>>>();
    promise->start();
    QFuture<std::optional<MailProvider>> result = promise->future();
    // The SRV query is made only when the MX hosts decided nothing; the two
    // are never in flight together.
    dns->mx(*domain).then([dns, domain = *domain, promise](const QStringList &hosts) {
        // Every path must add its result before finish(), since a finished future takes no more
        // results. A failed MX lookup arrives as an empty list, for which fromMX() decides
        // nothing, so the SRV step follows.
        if (auto provider = fromMX(hosts)) {
            promise->addResult(std::optional<MailProvider>(std::move(*provider)));
            promise->finish();
            return;
        }
        dns->imapsSRV(domain).then([domain, promise](const QList<SrvTarget> &records) {
            // fromSRV() has an answer even for no records, so a valid domain always ends with a
            // provider once the lookups finish.
            promise->addResult(std::optional<MailProvider>(fromSRV(domain, records)));
            promise->finish();
        });
    });
    return result;
}

} // namespace tolm
