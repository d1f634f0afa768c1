// QtSecretClipboard: the system clipboard for the recovery secret, over
// QClipboard. The secret goes out as plain text together with the hint
// "x-kde-passwordManagerHint: secret", by which clipboard managers and
// histories (Klipper, GPaste and others) leave it out. QClipboard has no
// change count, so this keeps one: every dataChanged moves it on, and so
// does losing the clipboard to another program.
//
// The one piece of the shared library that needs Qt Gui; it lives in
// TolmSharedGui so that the agent, which links only TolmShared, does not.
//
// Threads: GUI thread only.
#pragma once

#include "encryption/secret_clipboard.h"

#include <QObject>

class QClipboard;

namespace tolm {

class QtSecretClipboard final : public QObject, public SecretClipboard {
    Q_OBJECT

public:
    // The MIME type of the hint and its value.
    static constexpr const char *hintType = "x-kde-passwordManagerHint";
    static constexpr const char *hintValue = "secret";

    explicit QtSecretClipboard(QClipboard *clipboard, QObject *parent = nullptr);

    std::optional<std::int64_t> copySecret(const SecretText &secret) override;
    std::int64_t changeCount() const override;
    void clear() override;

private:
    QClipboard *m_clipboard;
    mutable std::int64_t m_count = 0;
    // The count right after our last copy, while we may still own the clipboard.
    mutable std::optional<std::int64_t> m_ownedAt;
};

} // namespace tolm
