// LanguageKey: what two language identifiers must share to speak the same
// language: the language and script of their maximal forms (likely subtags
// filled in, so that "pt" and "pt-BR" are both Portuguese in Latin script,
// while "zh-Hans" and "zh-Hant" differ). LocaleParts reads the subtags of an
// identifier, as written or in maximal form. Both rest on ICU's locale data.
#pragma once

#include <QString>

#include <optional>

namespace tolm {

struct LocaleParts {
    QString language;  // "pt"; empty when the identifier names no language
    QString script;    // "Latn"; empty when absent
    QString region;    // "BR"; empty when absent

    // BCP 47 tags ("pt-BR") and locale identifiers ("pt_BR", "es_ES.UTF-8",
    // "C") alike.
    static LocaleParts of(const QString &identifier);
    static LocaleParts maximalOf(const QString &identifier);
};

struct LanguageKey {
    std::optional<QString> language;
    std::optional<QString> script;

    static LanguageKey of(const QString &identifier);

    bool operator==(const LanguageKey &) const = default;
};

} // namespace tolm
