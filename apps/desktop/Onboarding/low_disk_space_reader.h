// LowDiskSpaceReader: the free space of the volume that holds Tolm's data,
// read once each time the low-disk note is shown, and whether it is below
// the low mark of 5 GiB. A reading that fails leaves nothing shown.
//
// Threads: GUI thread; the volume is asked on the bridge's pool.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <cstdint>
#include <optional>

namespace tolm {

class LowDiskSpaceReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Bytes free, or -1 while nothing (or nothing usable) was read.
    Q_PROPERTY(qint64 free READ free WRITE setFree NOTIFY freeChanged)
    Q_PROPERTY(bool low READ low NOTIFY freeChanged)
    Q_PROPERTY(QString message READ message NOTIFY freeChanged)

public:
    explicit LowDiskSpaceReader(QObject *parent = nullptr);

    qint64 free() const { return m_free.value_or(-1); }
    void setFree(qint64 bytes);
    bool low() const;
    QString message() const;

    // The note's text for so many free bytes.
    static QString message(std::int64_t freeBytes);
    // The byte count as the note writes it ("4.3 GB"; zero spelled out).
    static QString sizeText(std::int64_t bytes);

    // Reads the free space afresh.
    Q_INVOKABLE void read();

signals:
    void freeChanged();

private:
    std::optional<std::int64_t> m_free;
};

} // namespace tolm
