// RecoveryKeyFiles: reading a chosen key file back.
#include "recovery_key_file.h"

#include "encryption/recovery_key.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tolm {

// Reads a chosen key file as strict UTF-8 text and supplies the default file name; a file that
// fails a check gives an empty string, with no reason reported.
QString RecoveryKeyFiles::readKeyFile(const QUrl &file)
{
    const QString path = file.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() >= readLimit)
        return {};
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    // The cap holds even if the file has grown since the size check.
    const QByteArray bytes = input.read(readLimit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

QString RecoveryKeyFiles::defaultFileName()
{
    return QString::fromLatin1(RecoveryKey::fileName.data(), static_cast<int>(RecoveryKey::fileName.size()));
}

} // namespace tolm
