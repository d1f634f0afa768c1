// The mapping of engine failures to setup problems: reason words first and
// exactly, then the code; showsDetail for the four cases that carry the
// engine's message.
#include "accounts/setup_problem.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

namespace tolm {
namespace {

using P = SetupProblem;

TEST(SetupProblem, EveryReasonWordSelectsItsCaseWhateverTheCode)
{
    const struct {
        const char *reason;
        P::Case expected;
    } words[] = {
        {"login_rejected", P::wrongPassword},      {"gmail_app_password", P::gmailAppPasswordNeeded},
        {"imap_disabled", P::imapDisabled},        {"tls", P::tlsFailure},
        {"endpoint_tls", P::endpointTlsFailure},  {"not_imap", P::notMailServer},
        {"not_storage", P::endpointNotStorage},
        {"timeout", P::timeout},                   {"unreachable", P::unreachable},
        {"server_refused", P::serverRefused},      {"throttled", P::throttled},
        {"oauth_not_configured", P::microsoftNotConfigured},
        {"oauth_expired", P::signInExpired},       {"oauth_reauth", P::signInExpired},
        {"oauth_denied", P::signInCancelled},      {"oauth_consent", P::adminConsentRequired},
        {"oauth_client", P::appRegistrationRejected},
        {"oauth_unavailable", P::signInServiceUnavailable},
        {"bad_keys", P::badKeys},                  {"access_denied", P::accessDenied},
        {"no_such_bucket", P::noSuchBucket},       {"wrong_region", P::wrongRegion},
        {"unavailable", P::destinationUnavailable},
        {"destination_exists", P::destinationExists},
        {"encryption_mismatch", P::encryptionMismatch},
        {"no_keys", P::encryptionKeysNotReady},    {"recovery_unconfirmed", P::encryptionKeysNotReady},
        {"recovery_mismatch", P::recoveryMismatch},
        {"account_stopped", P::accountStopped},    {"account_deleting", P::accountDeleting},
        {"account_on_destination", P::accountOnDestination},
        {"offline_account", P::offlineAccount},    {"import_unreadable", P::importUnreadable},
        {"import_not_mbox", P::importNotMbox},
        {"data_folder", P::destinationInDataFolder}, {"disk_full", P::diskFull},
        {"clock", P::clockWrong},
        {"index_damaged", P::indexDamaged}, {"index_unavailable", P::indexUnavailable},
        {"index_missing", P::indexMissing},
    };
    for (const auto &w : words) {
        for (const std::int32_t code : {6, 7, 99}) {
            EXPECT_EQ(P::from(TolmError(code, "m", std::string(w.reason))), w.expected) << w.reason << " code " << code;
        }
    }
}

TEST(SetupProblem, WithoutAKnownReasonTheCodeDecides)
{
    const struct {
        std::int32_t code;
        std::optional<std::string> reason;
        P::Case expected;
    } cases[] = {
        {5, std::nullopt, P::wrongPassword},
        {5, "not_a_reason", P::wrongPassword},
        {5, "", P::wrongPassword},
        {6, "TLS", P::unreachable},  // reason words match only in their exact case
        {6, std::nullopt, P::unreachable},
        {3, std::nullopt, P::busy},
        {8, std::nullopt, P::keychain},
        {9, std::nullopt, P::destinationWriteTest},
        {1, std::nullopt, P::invalidInput},
        {4, "whatever", P::invalidInput},
        {2, std::nullopt, P::unknown},
        {7, "not_a_reason", P::unknown},
        {10, std::nullopt, P::unknown},
        {11, std::nullopt, P::unknown},
        {12, std::nullopt, P::unknown},
        {0, std::nullopt, P::unknown},
        {13, std::nullopt, P::unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(P::from(TolmError(c.code, "m", c.reason)), c.expected)
            << c.code << " " << c.reason.value_or("(none)") << " gave " << P::from(TolmError(c.code, "m", c.reason)).name();
    }
}

TEST(SetupProblem, FailuresThatAreNotTheEnginesAreUnknown)
{
    EXPECT_EQ(P::from(BridgeError(DecodeError{"jobs[0]: expected an object"})), P::unknown);
    EXPECT_EQ(P::from(BridgeError(EncodeError{"not UTF-8"})), P::unknown);
    EXPECT_EQ(P::from(BridgeError(TolmError(6, "m", std::string("unavailable")))), P::destinationUnavailable);
}

// The app's own reads of the index: SQLite's codes of a damaged file and of
// one that cannot be opened, extended codes by their primary code.
TEST(SetupProblem, IndexReadFailuresByTheirSqliteCode)
{
    const struct {
        int code;
        SetupProblem::Case expected;
    } cases[] = {
        {11, P::indexDamaged},        // SQLITE_CORRUPT
        {779, P::indexDamaged},       // SQLITE_CORRUPT_INDEX
        {26, P::indexDamaged},        // SQLITE_NOTADB
        {14, P::indexUnavailable},    // SQLITE_CANTOPEN
        {8, P::indexUnavailable},     // SQLITE_READONLY
        {5, P::unknown},              // SQLITE_BUSY
        {1, P::unknown},              // SQLITE_ERROR
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::from(IndexReadError{c.code, "reading"}), c.expected) << c.code;
}

TEST(SetupProblem, OnlyFiveCasesShowTheirDetail)
{
    const QMetaEnum cases = QMetaEnum::fromType<P::Case>();
    // The 35 of the setup; a bucket endpoint's secure connection, no mail
    // server, no storage service, a folder of Tolm's own data, a full disk;
    // a clock that may be wrong, a damaged index, an index that cannot be
    // opened or written; a system folder, settings not saved, an unusable
    // program folder.
    ASSERT_EQ(cases.keyCount(), 47);
    for (int i = 0; i < cases.keyCount(); ++i) {
        const P problem(static_cast<P::Case>(cases.value(i)));
        const bool expected = problem == P::appRegistrationRejected || problem == P::destinationWriteTest ||
                              problem == P::invalidInput || problem == P::programFolderUnusable ||
                              problem == P::unknown;
        EXPECT_EQ(problem.showsDetail(), expected) << cases.key(i);
    }
}

} // namespace
} // namespace tolm
