// AppearanceChoice: the appearance the user picked for the application
// (follow the system, light or dark), kept in the application's own
// settings (Tolm.conf) under "appearance": "light" or "dark", absent for
// the system's.
#pragma once

#include <QString>

#include <array>
#include <optional>

class QSettings;

namespace tolm {

struct AppearanceChoice {
    enum class Value { System, Light, Dark };
    Value value = Value::System;

    static constexpr AppearanceChoice system() { return {Value::System}; }
    static constexpr AppearanceChoice light() { return {Value::Light}; }
    static constexpr AppearanceChoice dark() { return {Value::Dark}; }
    static const std::array<AppearanceChoice, 3> allCases;

    // "system", "light" or "dark".
    QString id() const;

    // The stored choice; anything but "light" or "dark" (nothing, "system",
    // another word) is the system's.
    static AppearanceChoice load(const QSettings &settings);
    // Stores "light" or "dark"; the system's choice removes the key.
    void save(QSettings &settings) const;

    // The palette the theme is forced to ("light" or "dark"); nothing to
    // follow the system.
    std::optional<QString> appearanceName() const;

    bool operator==(const AppearanceChoice &) const = default;
};

inline constexpr std::array<AppearanceChoice, 3> AppearanceChoice::allCases = {
    AppearanceChoice::system(), AppearanceChoice::light(), AppearanceChoice::dark()};

} // namespace tolm
