// S3Form: what the user types in the sheet that adds a bucket of an
// S3-compatible object store as a destination, the providers it offers with
// their regions, the checks of the input, the proposed label and the
// destination request the application sends to the engine.
//
// Fields are trimmed of spaces and tabs (not line breaks) before they are
// checked or sent; the secret key never is. A plain value, used on the GUI
// thread by the sheet that owns it.
#pragma once

#include "bridge/destination_records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolm {

enum class S3Provider { wasabi, b2, r2, hetzner, other };

struct S3ProviderInfo {
    S3Provider provider;
    QString id;                 // the raw value: "wasabi", "b2", "r2", "hetzner", "other"
    QString name;               // "" for other: the sheet shows its own label
    QStringList regions;
    bool needsAccountID;
    std::optional<QString> keysHelpURL;  // how to make access keys at the provider
};

namespace s3provider {
// The five providers in the order the sheet lists them.
const std::vector<S3ProviderInfo> &allCases();
const S3ProviderInfo &info(S3Provider provider);
// Exactly one of the five raw values, or nothing.
std::optional<S3Provider> fromRawValue(const QString &raw);
} // namespace s3provider

struct S3Form {
    // The "TooLong" cases: a value past what the field may hold
    // (FieldLimits), each checked in place of its field.
    enum class Problem {
        bucketInvalid,
        accessKeyEmpty,
        secretEmpty,
        accountIDInvalid,
        endpointInvalid,
        regionEmpty,
        accessKeyTooLong,
        secretTooLong,
        accountIDTooLong,
        endpointTooLong,
        regionTooLong,
    };

    S3Provider provider = S3Provider::wasabi;
    QString region = QStringLiteral("eu-central-2");  // Wasabi's default, the second of its list
    QString endpoint;                                  // other only
    QString bucket;
    QString accountID;                                 // Cloudflare R2 only
    QString accessKeyID;
    QString secretAccessKey;
    QString label;                                     // empty: the default label

    // Chooses a provider and its default region; typed fields stay.
    void select(S3Provider chosen);

    static bool validBucket(const QString &name);

    // In a fixed order: bucket, access key, secret, then the provider's own
    // field (account id, endpoint and region, or region).
    std::vector<Problem> problems() const;
    // "<id>-<region>" for Wasabi, B2 and Hetzner, "r2" for R2, nothing for other.
    std::optional<QString> presetSpec() const;
    // The provider's name (other: the endpoint's host, or "S3"), then " · "
    // and the bucket when one is typed.
    QString defaultLabel() const;
    // The request to add the destination; it does not check problems().
    // The caller sets the routed accounts and the encryption choice.
    SinkRequest request() const;

    bool operator==(const S3Form &) const = default;
};

} // namespace tolm
