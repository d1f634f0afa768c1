// CountText: the count helpers of the restore and import sheets for QML:
// a translated sentence with its counts regrouped, a count phrase without
// its number (the label under a number of a counts strip), and byte sizes.
// Every call reads the current language's locale.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <cstdint>

namespace tolm {

class CountText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CountText(QObject *parent = nullptr);

    // `text` with `count` written with the locale's grouping from four digits.
    Q_INVOKABLE static QString regroup(const QString &text, qint64 count);
    // `phrase` without its number.
    Q_INVOKABLE static QString label(const QString &phrase, qint64 count);
    // A byte size in the one style of the program (DateWords::bytes):
    // "Zero KB", "512 bytes", "16 KB", "1.5 MB".
    Q_INVOKABLE static QString bytes(qint64 size);
};

} // namespace tolm
