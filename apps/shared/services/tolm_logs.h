// TolmLogs: where the engine writes its log files and at which level, and
// the export of all of them into one plain-text file for support.
//
// The engine names its files "tolm-<process>-<YYYY-MM-DD>.log" and a file
// rotated out "tolm-<process>-<YYYY-MM-DD>.<n>.log"; nothing else of their
// content matters here, they are copied byte for byte. The export reads only
// regular files directly inside the log folder (never through a symbolic
// link), and writes the result under a temporary name beside the
// destination (mode 0600) that replaces the destination only once complete.
// All functions may be called from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProcessEnvironment;
class QSettings;

namespace tolm::TolmLogs {

// The log folder: "<container>/Logs" when the data directory is the shared
// one, else "<data directory>/Logs". Not created here.
std::filesystem::path directory(const std::filesystem::path &dataDirectory, bool shared);

// The engine's log level: TOLM_LOG_LEVEL when the environment has it,
// otherwise the text stored under "TolmLogLevel"; trimmed of spaces and tabs,
// lower-cased, and kept only when it is error, warn, info, debug, trace or
// off. An environment value that fails does not fall back to the settings.
std::optional<std::string> level(const QSettings &defaults, const QProcessEnvironment &environment);
std::optional<std::string> level(const std::optional<std::string> &stored,
                                 const std::optional<std::string> &environmentValue);

// The key log files are sorted by: for each process and day the rotated
// files first, the current one last ("tolm-agent-2026-12-14 01" before
// "tolm-agent-2026-12-14 9").
std::string sortKey(std::string_view name);

// The regular files named "tolm-*.log" directly in `folder`, sorted by
// sortKey. A folder that is missing, unreadable or a symbolic link gives an
// empty list.
std::vector<std::filesystem::path> files(const std::filesystem::path &folder);

struct ExportError {
    std::filesystem::path path;
    std::string what;
    int error = 0;  // errno

    std::string message() const;
    bool operator==(const ExportError &) const = default;
};

// Writes the header, then each log file after a "===== <name> =====" line
// (or "(no log files yet)" when there is none) to `destination`, replacing a
// file already there. Gives the number of log files written. On failure the
// destination is left as it was.
std::expected<int, ExportError> exportLogs(const std::filesystem::path &folder,
                                           const std::filesystem::path &destination,
                                           std::chrono::system_clock::time_point now);

// "Tolm Doze Zidivi logs YYYY-MM-DD HHMM.txt", in UTC.
std::string exportName(std::chrono::system_clock::time_point now);

} // namespace tolm::TolmLogs
