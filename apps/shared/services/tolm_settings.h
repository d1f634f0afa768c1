// TolmSettings: the settings and small state that the application and the
// agent share, in shared.conf beside the application's own Tolm.conf
// (${XDG_CONFIG_HOME:-~/.config}/tolm), both in the JSON settings format.
//
// Nothing is cached: every read parses the file afresh, so what one program
// writes is what the other reads at its next access. (QSettings keeps a
// parsed copy per process and trusts it while the file's size and
// modification time, in milliseconds, stay the same; a change by the other
// program within the same millisecond that keeps the size would go unseen.
// So this store reads and writes the file itself, in the same format.)
// Every write is a read-modify-write of the whole file under a lock file
// beside it, replacing the file atomically (mode 0600), so two processes
// changing values at once do not lose each other's change. A write never
// goes ahead without the lock: while another process holds it, the write
// waits, logs that it waits and tries again, and when the lock stays taken
// (or cannot be made at all) nothing is written and the write reports
// false. A write may therefore block for up to half a minute: keep it off
// the GUI thread. Any thread may use any member.
//
// Every settings file is private (0600): the program's own <program>.conf
// is made 0600 before QSettings first writes it, and an older one that is
// readable by others is narrowed.
//
// Keys: "onlyOnPower", "avoidExpensiveNetworks" (booleans, false when
// missing), "staleAfterDays" (an integer among the choices, else 3),
// "resumeBackups" (a list of account ids), "notificationState" (the
// notification bookkeeping's JSON text as binary data), and "folderGrants",
// which the folder grants read and write through value()/update().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QVariant>
#include <QVariantMap>

class QSettings;

namespace tolm {

// How long a settings write waits for another process's read-modify-write:
// `attempts` waits of `perAttempt` each. A lock older than QLockFile's stale
// time (30 s) is taken over: its holder died or hangs.
struct SettingsLockWait {
    std::chrono::milliseconds perAttempt{10'000};
    int attempts = 3;
};

class TolmSettings {
public:
    // shared.conf in the settings folder (the folder is found once per
    // process, when first used).
    static TolmSettings &shared();

    static std::filesystem::path sharedFile();    // <settings folder>/shared.conf
    static std::filesystem::path standardFile(const std::string &program = "Tolm");  // <settings folder>/<program>.conf

    // A program's own settings (<program>.conf: Tolm.conf for the
    // application), in the same format, through QSettings: only that program
    // uses the file.
    static std::unique_ptr<QSettings> openStandard(const std::string &program = "Tolm");

    using LockWait = SettingsLockWait;

    explicit TolmSettings(std::filesystem::path file, LockWait lockWait = {});

    const std::filesystem::path &file() const { return m_file; }

    // Every key and value as stored now (empty when the file is missing or
    // is not a JSON object).
    QVariantMap values() const;
    QVariant value(const QString &key) const;

    // Runs `change` on the stored values with the lock held and writes the
    // result before the lock is given back. Gives false, writing nothing and
    // not running `change`, when the lock was not obtained, and false when
    // the file could not be written.
    bool update(const std::function<void(QVariantMap &)> &change) const;

    // The setters give update()'s answer.
    bool onlyOnPower() const;
    bool setOnlyOnPower(bool value);

    bool avoidExpensiveNetworks() const;
    bool setAvoidExpensiveNetworks(bool value);

    // A stored integer among AccountHealth::staleAfterChoices, otherwise
    // (missing, not an integer, another integer) the default 3. Writing
    // stores the value as given.
    int staleAfterDays() const;
    bool setStaleAfterDays(int days);

    // The stored numbers in order, other elements skipped; empty when missing
    // or not a list. Writing an empty list removes the key.
    std::vector<std::int64_t> resumeBackups() const;
    void setResumeBackups(const std::vector<std::int64_t> &accountIds);
    // Reads, changes and writes back the list as one step among processes.
    void changeResumeBackups(const std::function<void(std::vector<std::int64_t> &)> &change);

    // The notification bookkeeping's JSON text, as stored (nothing when
    // missing); decoding it, and reading bad data as the empty record, is the
    // record's own business. Writing nothing removes the key.
    std::optional<std::string> notificationStateData() const;
    void setNotificationStateData(const std::optional<std::string> &json);

private:
    std::filesystem::path m_file;
    LockWait m_lockWait;
};

} // namespace tolm
