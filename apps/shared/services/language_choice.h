// LanguageChoice: the interface language the user picked: the system's, or
// one of the translations the program ships (English, the language it is
// written in, and Spanish). Kept in the application's own settings
// (Tolm.conf) under "language" as a one-element list of the translation's
// code; absent for the system's. The program reads it at start, so a change
// shows at the next start.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QSettings;

namespace tolm {

class LanguageChoice {
public:
    // The translations the program ships, and the one it is written in.
    static const QStringList shippedLocalizations;
    static const QString developmentLocalization;

    static LanguageChoice system() { return LanguageChoice(QString()); }
    static LanguageChoice localization(const QString &code) { return LanguageChoice(code); }

    bool isSystem() const { return m_code.isEmpty(); }
    // The translation's code; empty for the system's choice.
    const QString &code() const { return m_code; }
    // The code, or "system".
    QString id() const;

    // `localizations` without "Base", in display order.
    static QStringList available(const QStringList &localizations);
    // The language's name in itself ("Español"), first letter upper-cased
    // by that language's rules; the code itself when there is no name.
    static QString autonym(const QString &code);
    // Codes ordered by their autonyms in the current locale's collation
    // (case-insensitive, digits by value); equal names by code.
    static QStringList sortedByName(const QStringList &codes);

    // The available translation that speaks the first preferred language
    // any of them speaks (same language and script): an exact match first,
    // then one of the same region, then the plain language, then the first
    // by code. Nothing when none speaks a preferred language.
    static std::optional<QString> match(const QStringList &preferred, const QStringList &available);

    // The stored choice: the stored code when it is available, else the
    // available translation that matches it, else the system's (also for
    // nothing stored, an empty list, or anything but a list of texts).
    static LanguageChoice load(const QSettings &settings, const QStringList &available);
    void save(QSettings &settings) const;

    // The translation the interface shows: the chosen one, or for the
    // system's choice the match of the preferred languages, else
    // `development`.
    QString resolved(const QStringList &preferred, const QStringList &available, const QString &development) const;

    bool operator==(const LanguageChoice &) const = default;

private:
    explicit LanguageChoice(QString code) : m_code(std::move(code)) {}

    QString m_code;
};

} // namespace tolm
