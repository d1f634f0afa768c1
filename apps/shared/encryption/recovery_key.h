// RecoveryKey: the text of the recovery-key file (comment lines, then the
// secret on a line of its own, so that the age tool takes the file as an
// identity file) and the search for a secret key in text the user pasted,
// typed or read from that file.
//
// Pure functions; any thread.
#pragma once

#include "bridge/key_records.h"
#include "bridge/secret_text.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace tolm {

class RecoveryKey {
public:
    RecoveryKey() = delete;

    // Every age secret key begins with this (its human-readable part and separator).
    static constexpr std::string_view prefix = "AGE-SECRET-KEY-1";
    static constexpr std::string_view fileName = "tolm-recovery-key.txt";

    // Comment lines from `explanation` (each split at line feeds), "#", the
    // creation time in UTC, the public key, and the secret; a final line feed.
    static SecretText fileContents(const SecretText &secret, const std::string &recipient, const QDateTime &created,
                                   const QStringList &explanation);

    // The explanation the recovery-key sheet writes at the top of the file.
    static QStringList fileExplanation();

    // The first secret key in `text` (the prefix in any case, then digits and
    // letters up to the first other character), upper-cased; nothing when
    // the text holds none.
    static std::optional<SecretText> extract(const QString &text);
};

// "EncryptionKeysCreated(recovery: <recipient>)": the secret and the device
// key stay out of every description.
std::string describe(const EncryptionKeysCreated &created);

} // namespace tolm
