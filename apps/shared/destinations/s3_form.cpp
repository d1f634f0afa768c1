// S3Form: provider table, checks, preset text, label and request.
#include "destinations/s3_form.h"

#include "services/field_limits.h"

#include <QRegularExpression>
#include <QUrl>

namespace tolm {

namespace {

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Spaces and tabs off both ends; line breaks stay.
QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The host of an address as typed ("https://host:port/..."), also when the
// address does not parse (QUrl refuses a host that is too long).
QString typedHost(const QString &address)
{
    const qsizetype start = address.indexOf(QStringLiteral("://"));
    QString rest = start < 0 ? address : address.mid(start + 3);
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#:]")));
    return end < 0 ? rest : rest.left(end);
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

std::vector<S3ProviderInfo> makeProviders()
{
    return {
        {S3Provider::wasabi, "wasabi", "Wasabi",
         {"eu-central-1", "eu-central-2", "eu-west-1", "eu-west-2", "eu-west-3", "eu-south-1", "us-east-1",
          "us-east-2", "us-central-1", "us-west-1", "us-west-2", "ca-central-1", "ap-northeast-1", "ap-northeast-2",
          "ap-southeast-1", "ap-southeast-2"},
         false, QString("https://docs.wasabi.com/docs/creating-a-user-account-and-access-key")},
        {S3Provider::b2, "b2", "Backblaze B2",
         {"eu-central-003", "us-west-000", "us-west-001", "us-west-002", "us-west-004", "us-east-005",
          "ca-east-006"},
         false, QString("https://www.backblaze.com/docs/cloud-storage-create-and-manage-app-keys")},
        {S3Provider::r2, "r2", "Cloudflare R2", {}, true, QString("https://developers.cloudflare.com/r2/api/tokens/")},
        {S3Provider::hetzner, "hetzner", "Hetzner Object Storage", {"fsn1", "nbg1", "hel1"}, false,
         QString("https://docs.hetzner.com/storage/object-storage/getting-started/generating-s3-keys")},
        {S3Provider::other, "other", "", {}, false, std::nullopt},
    };
}

} // namespace

const std::vector<S3ProviderInfo> &s3provider::allCases()
{
    static const std::vector<S3ProviderInfo> providers = makeProviders();
    return providers;
}

const S3ProviderInfo &s3provider::info(S3Provider provider)
{
    return allCases().at(static_cast<std::size_t>(provider));
}

std::optional<S3Provider> s3provider::fromRawValue(const QString &raw)
{
    for (const auto &entry : allCases()) {
        if (entry.id == raw)
            return entry.provider;
    }
    return std::nullopt;
}

void S3Form::select(S3Provider chosen)
{
    provider = chosen;
    switch (chosen) {
    case S3Provider::wasabi:
        region = QStringLiteral("eu-central-2");
        break;
    case S3Provider::b2:
    case S3Provider::hetzner:
        region = s3provider::info(chosen).regions.first();
        break;
    case S3Provider::r2:
    case S3Provider::other:
        region.clear();
        break;
    }
}

bool S3Form::validBucket(const QString &name)
{
    for (const QChar c : name) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        if (!allowed)
            return false;
    }
    // Only ASCII is left, so characters are code units here.
    if (name.size() < 3 || name.size() > 63)
        return false;
    const auto letterOrDigit = [](QChar c) { return c != u'.' && c != u'-'; };
    return letterOrDigit(name.front()) && letterOrDigit(name.back()) && !name.contains(QStringLiteral(".."));
}

std::vector<S3Form::Problem> S3Form::problems() const
{
    std::vector<Problem> found;
    if (!validBucket(trimmed(bucket)))
        found.push_back(Problem::bucketInvalid);
    const auto tooLong = [](const QString &text, qsizetype limit) { return FieldLimits::octets(text) > limit; };
    const QString accessKey = trimmed(accessKeyID);
    if (accessKey.isEmpty())
        found.push_back(Problem::accessKeyEmpty);
    else if (tooLong(accessKey, FieldLimits::s3AccessKeyID))
        found.push_back(Problem::accessKeyTooLong);
    if (secretAccessKey.isEmpty())
        found.push_back(Problem::secretEmpty);
    else if (tooLong(secretAccessKey, FieldLimits::s3SecretAccessKey))
        found.push_back(Problem::secretTooLong);
    switch (provider) {
    case S3Provider::r2: {
        const QString id = trimmed(accountID);
        if (id.isEmpty() || !std::all_of(id.begin(), id.end(), isAsciiLetterOrDigit))
            found.push_back(Problem::accountIDInvalid);
        else if (tooLong(id, FieldLimits::s3AccountID))
            found.push_back(Problem::accountIDTooLong);
        break;
    }
    case S3Provider::other: {
        const QString text = trimmed(endpoint);
        const QUrl url(text, QUrl::StrictMode);
        if (tooLong(text, FieldLimits::s3Endpoint) || !FieldLimits::hostFits(typedHost(text)))
            found.push_back(Problem::endpointTooLong);
        // The scheme is compared as typed: QUrl would lower-case it.
        else if (!text.startsWith(QStringLiteral("https:")) || !url.isValid() || url.host().isEmpty())
            found.push_back(Problem::endpointInvalid);
        if (tooLong(region, FieldLimits::s3Region))
            found.push_back(Problem::regionTooLong);
        break;
    }
    case S3Provider::wasabi:
    case S3Provider::b2:
    case S3Provider::hetzner:
        if (region.isEmpty())
            found.push_back(Problem::regionEmpty);
        break;
    }
    return found;
}

std::optional<QString> S3Form::presetSpec() const
{
    switch (provider) {
    case S3Provider::wasabi:
    case S3Provider::b2:
    case S3Provider::hetzner:
        return s3provider::info(provider).id + u'-' + region;
    case S3Provider::r2:
        return QStringLiteral("r2");
    case S3Provider::other:
        break;
    }
    return std::nullopt;
}

QString S3Form::defaultLabel() const
{
    QString text = s3provider::info(provider).name;
    if (provider == S3Provider::other) {
        const QUrl url(endpoint, QUrl::StrictMode);
        const QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
        text = host.isEmpty() ? QStringLiteral("S3") : host;
    }
    const QString name = trimmed(bucket);
    if (!name.isEmpty())
        text += QStringLiteral(" \u00B7 ") + name;
    return text;
}

SinkRequest S3Form::request() const
{
    SinkRequest::S3 s3;
    const QString typedLabel = trimmed(label);
    s3.label = (typedLabel.isEmpty() ? defaultLabel() : typedLabel).toStdString();
    if (auto preset = presetSpec())
        s3.preset = preset->toStdString();
    if (provider == S3Provider::other) {
        s3.endpoint = trimmed(endpoint).toStdString();
        // Trimmed like every other field: a region typed with a blank around
        // it would otherwise reach the request signature as is.
        const QString typedRegion = trimmed(region);
        if (!typedRegion.isEmpty())
            s3.region = typedRegion.toStdString();
    }
    s3.bucket = trimmed(bucket).toStdString();
    if (provider == S3Provider::r2)
        s3.accountId = trimmed(accountID).toStdString();
    s3.accessKeyId = trimmed(accessKeyID).toStdString();
    s3.secretAccessKey = SecretText(secretAccessKey.toStdString());
    return SinkRequest(std::move(s3));
}

} // namespace tolm
