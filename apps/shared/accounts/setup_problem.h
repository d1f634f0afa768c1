// SetupProblem: the one vocabulary in which the account, destination and key
// models tell the user what went wrong. Every failed engine call or setup
// step is turned into one of these cases and kept in the model's failed
// state; the windows show the case's title and advice, and for four cases
// the engine's own message (or the program's own account of what it
// refused) as a technical detail (showsDetail).
//
// The conversion reads the engine's reason word first (exact, case-sensitive
// comparison) and falls back to the error code; a failure that is not the
// engine's (a reply that did not decode) is `unknown`.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/tolm_error.h"
#include "index/index_read_error.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>

namespace tolm {

struct ExistingDestination;

class SetupProblem {
    Q_GADGET

public:
    enum Case {
        wrongPassword,
        gmailAppPasswordNeeded,
        imapDisabled,
        tlsFailure,
        timeout,
        unreachable,
        serverRefused,
        throttled,
        microsoftNotConfigured,
        signInExpired,
        signInCancelled,
        adminConsentRequired,
        appRegistrationRejected,
        signInServiceUnavailable,
        badKeys,
        accessDenied,
        noSuchBucket,
        wrongRegion,
        destinationUnavailable,
        destinationWriteTest,
        destinationExists,
        encryptionMismatch,
        encryptionKeysNotReady,
        recoveryMismatch,
        accountAlreadyAdded,
        accountStopped,
        accountDeleting,
        accountOnDestination,
        offlineAccount,
        importUnreadable,
        importNotMbox,
        busy,
        keychain,
        invalidInput,
        // Beyond the setup's own: a bucket endpoint's secure connection, a
        // server that is no mail server, an endpoint that is no storage
        // service, a folder of Tolm's own data, a full disk.
        endpointTlsFailure,
        notMailServer,
        endpointNotStorage,
        destinationInDataFolder,
        diskFull,
        // A server certificate that is not valid yet by this computer's
        // clock: most often the clock is wrong.
        clockWrong,
        // Tolm's index file is damaged (or no database), or it cannot be
        // opened or written, or it is gone from beside an archive that holds
        // saved mail; the archive is another matter.
        indexDamaged,
        indexUnavailable,
        indexMissing,
        // The problems of the program's own steps, never an engine's reason:
        // a destination folder that resolves to a system location, a setting
        // another program kept locked, and a program folder whose path the
        // service manager cannot take as the agent's command.
        systemFolder,
        settingsNotSaved,
        programFolderUnusable,
        unknown,
    };
    Q_ENUM(Case)

    constexpr SetupProblem(Case value = unknown) : m_case(value) {}
    constexpr operator Case() const { return m_case; }
    constexpr Case value() const { return m_case; }

    // The case of an engine code and reason word: a known reason wins, the
    // code decides otherwise.
    static SetupProblem from(TolmError::Code code, const std::optional<std::string> &reason);
    static SetupProblem from(const TolmError &error);
    // Any failure of a bridge call; decode and encode failures are `unknown`.
    static SetupProblem from(const BridgeError &error);
    // A failed read of the index: a damaged or unusable file, else `unknown`.
    static SetupProblem from(const IndexReadError &error);
    // A folder that already is a destination: destinationExists, whatever
    // the entry found there.
    static SetupProblem from(const ExistingDestination &existing);

    // Whether the window adds the engine's message under the advice.
    constexpr bool showsDetail() const
    {
        return m_case == appRegistrationRejected || m_case == destinationWriteTest || m_case == invalidInput ||
               m_case == programFolderUnusable || m_case == unknown;
    }

    // The case's name as written above ("wrongPassword"); for logs and tests.
    std::string_view name() const;

private:
    Case m_case;
};

} // namespace tolm
