// RecoveryKey: the key file's text and the extraction of a secret key.
#include "encryption/recovery_key.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace tolm {

SecretText RecoveryKey::fileContents(const SecretText &secret, const std::string &recipient, const QDateTime &created,
                                     const QStringList &explanation)
{
    std::string text;
    for (const QString &part : explanation) {
        for (const QString &line : part.split(u'\n')) {
            text += line.isEmpty() ? std::string("#") : "# " + line.toStdString();
            text += '\n';
        }
    }
    text += "#\n";
    text += "# created: " + created.toUTC().toString(Qt::ISODate).toStdString() + '\n';
    text += "# public key: " + recipient + '\n';
    text += secret.reveal() + '\n';
    return SecretText(std::move(text));
}

QStringList RecoveryKey::fileExplanation()
{
    return {
        QCoreApplication::translate("RecoveryKey",
                                    "Tolm Doze Zidivi: recovery key of the encrypted backups made on this computer."),
        QCoreApplication::translate("RecoveryKey",
                                    "Keep this file safe and private: anyone who has it can read those backups."),
        QString(),
        QCoreApplication::translate("RecoveryKey",
                                    "To open an encrypted file without Tolm, with the age tool (https://age-encryption.org):"),
        QStringLiteral("  age -d -i ") + QString::fromUtf8(fileName.data(), fileName.size()) +
            QStringLiteral(" -o 2026-09.mbox 2026-09.mbox.age"),
    };
}

std::optional<SecretText> RecoveryKey::extract(const QString &text)
{
    // Letters spelled out in both cases: a caseless match would also take
    // look-alikes such as the Kelvin sign for "K".
    static const QRegularExpression pattern(
        QStringLiteral("[Aa][Gg][Ee]-[Ss][Ee][Cc][Rr][Ee][Tt]-[Kk][Ee][Yy]-1[0-9A-Za-z]+"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Only ASCII can match, so upper-casing cannot change its length.
    return SecretText(match.captured(0).toUpper().toStdString());
}

std::string describe(const EncryptionKeysCreated &created)
{
    return "EncryptionKeysCreated(recovery: " + created.recovery + ")";
}

} // namespace tolm
