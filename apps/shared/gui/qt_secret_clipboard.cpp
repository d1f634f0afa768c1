// QtSecretClipboard: the copy with its hint, and the emulated change count.
#include "gui/qt_secret_clipboard.h"

#include <QClipboard>
#include <QMimeData>

namespace tolm {

QtSecretClipboard::QtSecretClipboard(QClipboard *clipboard, QObject *parent)
    : QObject(parent), m_clipboard(clipboard)
{
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_count; });
}

std::int64_t QtSecretClipboard::changeCount() const
{
    // Another program that takes the clipboard may not be announced as a
    // change of data on every platform; losing it counts as one.
    if (m_ownedAt && *m_ownedAt == m_count && !m_clipboard->ownsClipboard()) {
        ++m_count;
        m_ownedAt.reset();
    }
    return m_count;
}

std::optional<std::int64_t> QtSecretClipboard::copySecret(const SecretText &secret)
{
    auto *data = new QMimeData;
    data->setText(QString::fromStdString(secret.reveal()));
    data->setData(QString::fromLatin1(hintType), QByteArray(hintValue));
    m_clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard takes the data

    // A copy that did not take (on Wayland a window without focus may not
    // set the clipboard) leaves nothing of ours behind.
    const QMimeData *now = m_clipboard->mimeData(QClipboard::Clipboard);
    const bool taken = m_clipboard->ownsClipboard() && now && now->hasText() &&
                       now->hasFormat(QString::fromLatin1(hintType));
    if (!taken) {
        if (m_clipboard->ownsClipboard())
            m_clipboard->clear(QClipboard::Clipboard);
        m_ownedAt.reset();
        return std::nullopt;
    }
    m_ownedAt = m_count;
    return m_count;
}

void QtSecretClipboard::clear()
{
    m_ownedAt.reset();
    m_clipboard->clear(QClipboard::Clipboard);
}

} // namespace tolm
