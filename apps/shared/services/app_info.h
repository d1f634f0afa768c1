// AppInfo: the program's build-time keys (the names the platform's bundle
// property lists use: "CFBundleIdentifier", "CFBundleDisplayName",
// "CFBundleVersion", "TolmAppGroup", "TolmURLScheme", "TolmMicrosoftClientID").
//
// Every build compiles them into the library and writes the same keys as a
// small JSON file beside each program ("<program>.info.json"); the compiled
// copy is what this process was started with, the file is what is on disk
// now, which is how a running agent notices that it has been replaced.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

class AppInfo {
public:
    static constexpr std::string_view bundleIdentifierKey = "CFBundleIdentifier";
    static constexpr std::string_view displayNameKey = "CFBundleDisplayName";
    static constexpr std::string_view buildKey = "CFBundleVersion";
    static constexpr std::string_view appGroupKey = "TolmAppGroup";
    static constexpr std::string_view urlSchemeKey = "TolmURLScheme";
    static constexpr std::string_view microsoftClientIdKey = "TolmMicrosoftClientID";

    // The keys compiled into this build (parsed once; thread-safe).
    static const AppInfo &compiled();

    // From JSON text; anything but a JSON object gives an empty AppInfo.
    static AppInfo fromJson(std::string_view text);

    // The info file at `path`, read afresh: a missing or unreadable file, one
    // larger than 64 KiB or one that is not a JSON object gives nothing.
    static std::optional<AppInfo> readFile(const std::filesystem::path &path);

    // "<program path>.info.json".
    static std::filesystem::path infoFileOf(const std::filesystem::path &program);

    // The value of `key` when it is a string; nothing when it is missing or
    // of any other kind.
    std::optional<std::string> string(std::string_view key) const;

    // Shorthands for the keys above.
    std::optional<std::string> bundleIdentifier() const { return string(bundleIdentifierKey); }
    std::optional<std::string> build() const { return string(buildKey); }
    // What the program is called to a person (window titles, notifications).
    std::optional<std::string> displayName() const { return string(displayNameKey); }

    AppInfo();
    ~AppInfo();
    AppInfo(const AppInfo &);
    AppInfo &operator=(const AppInfo &);
    AppInfo(AppInfo &&) noexcept;
    AppInfo &operator=(AppInfo &&) noexcept;

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
};

} // namespace tolm
