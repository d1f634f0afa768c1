// FieldLimits: the longest value each typed field of the setup forms may
// hold. Each bound is the one the protocols set for what the field becomes
// (an address, a host name, a SASL identity, an S3 credential or a label of
// the endpoint's host name), so a value past it could only fail later, on
// the server or in a lookup, with a less clear message, after being sent
// around. Lengths count the UTF-8 bytes the value is sent as.
//
// Pure functions; any thread.
#pragma once

#include <QString>

namespace tolm::FieldLimits {

// RFC 5321 4.5.3.1: a path holds at most 256 octets with its angle
// brackets, a local part at most 64.
inline constexpr qsizetype address = 254;
inline constexpr qsizetype addressLocalPart = 64;
// RFC 1035: a name of at most 255 octets on the wire (253 as text), each
// label at most 63.
inline constexpr qsizetype hostName = 253;
inline constexpr qsizetype hostLabel = 63;
// RFC 4616: SASL PLAIN carries identities of at most 255 octets; the IMAP
// login of the same name is held to it too.
inline constexpr qsizetype userName = 255;
// AWS IAM: an access key id has 16 to 128 characters; secrets of the
// S3-compatible providers are shorter than that.
inline constexpr qsizetype s3AccessKeyID = 128;
inline constexpr qsizetype s3SecretAccessKey = 128;
// The Cloudflare account id and a region become labels of the endpoint's
// host name.
inline constexpr qsizetype s3AccountID = hostLabel;
inline constexpr qsizetype s3Region = hostLabel;
// The longest endpoint address (the common limit of URLs).
inline constexpr qsizetype s3Endpoint = 2048;

// The UTF-8 bytes of a text.
qsizetype octets(const QString &text);

// Whether a host name fits the DNS's limits, in its ASCII (IDNA) form when it
// has one; a bracketed IPv6 literal always fits.
bool hostFits(const QString &host);

} // namespace tolm::FieldLimits
