// Unicode trimming and control-character checks, on Qt's character tables.
#include "bridge/unicode_text.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>

namespace tolm {

std::string trimmedText(std::string_view text)
{
    // QChar::isSpace covers the separator categories, tab, the line breaks
    // U+000A to U+000D and U+0085.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

bool hasControlCharacter(std::string_view text)
{
    const auto scalars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        const auto category = QChar::category(scalar);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

} // namespace tolm
