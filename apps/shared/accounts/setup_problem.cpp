// SetupProblem: the reason-word table and the code fallback.
#include "accounts/setup_problem.h"

#include "destinations/existing_destination.h"

#include <QMetaEnum>

#include <sqlite3.h>

#include <array>
#include <utility>

namespace tolm {

namespace {

// In the order of the cases; the first matching word decides.
constexpr std::array<std::pair<std::string_view, SetupProblem::Case>, 41> kReasons{{
    {"login_rejected", SetupProblem::wrongPassword},
    {"gmail_app_password", SetupProblem::gmailAppPasswordNeeded},
    {"imap_disabled", SetupProblem::imapDisabled},
    {"tls", SetupProblem::tlsFailure},
    {"endpoint_tls", SetupProblem::endpointTlsFailure},
    {"not_imap", SetupProblem::notMailServer},
    {"not_storage", SetupProblem::endpointNotStorage},
    {"timeout", SetupProblem::timeout},
    {"unreachable", SetupProblem::unreachable},
    {"server_refused", SetupProblem::serverRefused},
    {"throttled", SetupProblem::throttled},
    {"oauth_not_configured", SetupProblem::microsoftNotConfigured},
    {"oauth_expired", SetupProblem::signInExpired},
    {"oauth_reauth", SetupProblem::signInExpired},
    {"oauth_denied", SetupProblem::signInCancelled},
    {"oauth_consent", SetupProblem::adminConsentRequired},
    {"oauth_client", SetupProblem::appRegistrationRejected},
    {"oauth_unavailable", SetupProblem::signInServiceUnavailable},
    {"bad_keys", SetupProblem::badKeys},
    {"access_denied", SetupProblem::accessDenied},
    {"no_such_bucket", SetupProblem::noSuchBucket},
    {"wrong_region", SetupProblem::wrongRegion},
    {"unavailable", SetupProblem::destinationUnavailable},
    {"destination_exists", SetupProblem::destinationExists},
    {"data_folder", SetupProblem::destinationInDataFolder},
    {"encryption_mismatch", SetupProblem::encryptionMismatch},
    {"no_keys", SetupProblem::encryptionKeysNotReady},
    {"recovery_unconfirmed", SetupProblem::encryptionKeysNotReady},
    {"recovery_mismatch", SetupProblem::recoveryMismatch},
    {"account_stopped", SetupProblem::accountStopped},
    {"account_deleting", SetupProblem::accountDeleting},
    {"account_on_destination", SetupProblem::accountOnDestination},
    {"offline_account", SetupProblem::offlineAccount},
    {"import_unreadable", SetupProblem::importUnreadable},
    {"import_not_mbox", SetupProblem::importNotMbox},
    {TolmError::diskFullReason, SetupProblem::diskFull},
    {TolmError::clockReason, SetupProblem::clockWrong},
    {TolmError::indexDamagedReason, SetupProblem::indexDamaged},
    {TolmError::indexUnavailableReason, SetupProblem::indexUnavailable},
    {"index_missing", SetupProblem::indexMissing},
    {"", SetupProblem::unknown},  // never matched: an empty reason falls to the code
}};

// The coarse answer, used when no reason word settled the case. It can tell far less than the
// table: every network failure becomes unreachable here, while the words "tls" and "timeout" have
// cases of their own.
SetupProblem::Case fromCode(TolmError::Code code)
{
    using Code = TolmError::Code;
    // There is no default label, so a compiler that checks enum switches can point out a code
    // added later; until it is handled, it ends at the return below as unknown.
    switch (code) {
    case Code::auth:
        return SetupProblem::wrongPassword;
    case Code::network:
        return SetupProblem::unreachable;
    case Code::busy:
        return SetupProblem::busy;
    case Code::keychain:
        return SetupProblem::keychain;
    // No reason word leads to destinationWriteTest, so among these conversions only this code
    // yields it.
    case Code::destination:
        return SetupProblem::destinationWriteTest;
    case Code::invalidArgument:
    case Code::notFound:
        return SetupProblem::invalidInput;
    // These codes name nothing the user could correct, so they end as unknown, a case for which
    // showsDetail() lets the engine's message through.
    case Code::notInitialized:
    case Code::storage:
    case Code::unsupported:
    case Code::panic:
    case Code::internal:
        break;
    }
    return SetupProblem::unknown;
}

} // namespace

// The code counts only when the word decides nothing: auth with "oauth_expired" gives
// signInExpired, but auth with "OAUTH_EXPIRED" matches no entry and gives wrongPassword.
SetupProblem SetupProblem::from(TolmError::Code code, const std::optional<std::string> &reason)
{
    // The presence test must come first, since an absent optional may not be dereferenced.
    if (reason && !reason->empty()) {
        // Whole words are compared, so "endpoint_tls" does not stop at the earlier entry "tls".
        for (const auto &[word, value] : kReasons) {
            if (word == *reason)
                return value;
        }
    }
    // Also reached with a word the table lacks, so an unfamiliar reason still gets the case of its
    // code.
    return fromCode(code);
}

SetupProblem SetupProblem::from(const TolmError &error)
{
    return from(error.code(), error.reason());
}

SetupProblem SetupProblem::from(const BridgeError &error)
{
    // A null pointer here means the failure did not come from the engine, so there is no code or
    // reason to convert.
    if (const TolmError *engine = error.engine())
        return from(*engine);
    return unknown;
}

SetupProblem SetupProblem::from(const IndexReadError &error)
{
    // The primary code of an extended result code is its low byte.
    switch (error.code & 0xff) {
    // For example, SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return indexDamaged;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: return indexUnavailable;
    // Passing conditions such as SQLITE_BUSY land here, so a locked index is not reported as
    // damaged.
    default: return unknown;
    }
}

// Gives the same case as the engine's word "destination_exists", so both ways of finding this out
// read alike to the user.
SetupProblem SetupProblem::from(const ExistingDestination &)
{
    return destinationExists;
}

// The view points at the meta-object's static text, so it outlives this object. The case must be a
// declared enumerator, because valueToKey returns null for other values.
std::string_view SetupProblem::name() const
{
    return QMetaEnum::fromType<Case>().valueToKey(m_case);
}

} // namespace tolm
