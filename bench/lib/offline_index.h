// An engine-made index of offline accounts for the benchmarks: small
// synthetic messages imported by the engine of this process (several import
// runs per account, a stopped one for some, most accounts uploading to a
// local-folder destination) and the errors a mail server would leave added
// through SQL. Also the few engine calls the benchmarks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm::bench {

// Prints "<program>: <what>" and ends the process with status 1.
[[noreturn]] void die(const std::string &what);
// The program name die() prints.
void setProgramName(const char *name);

nlohmann::json engineStatus();
void waitUntilIdle();

// Small mail dated in order from 2015 on, about 24 a day, subjects and text
// from a vocabulary of 16 words; `tag` keeps the Message-IDs of different
// files and accounts apart.
void writeMbox(const std::filesystem::path &path, std::size_t count, const std::string &tag, std::uint32_t seed);

// Starts an import of one file (into a new account named `name` when
// `accountId` is 0) and returns the account; the import runs on.
std::int64_t import(const std::filesystem::path &mbox, std::int64_t accountId, const std::string &name,
                    const std::optional<std::vector<std::int64_t>> &sinkIds);

struct OfflineIndexShape {
    int accounts = 10;
    int runsPerAccount = 5;
};

// Fills the engine started on some data folder (tolm_init) with `total`
// messages in `shape.accounts` accounts "Account 1"... and adds the errors.
// `work` holds the temporary mbox file and the destination's folder
// ("disk"); progress lines go to stdout.
void buildOfflineIndex(const std::filesystem::path &indexPath, const std::filesystem::path &work, std::size_t total,
                       OfflineIndexShape shape = {});

// A home for the desktop program under `folder` (home, data, config, cache
// and runtime folders for HOME and the XDG variables) whose data folder holds
// an index made by buildOfflineIndex with `messages` messages. The index is
// built in a child process (so this process starts no engine) the first time
// and reused while the folder is kept.
struct DesktopHome {
    std::filesystem::path folder;
    std::filesystem::path dataDirectory;  // the program's data folder (XDG_DATA_HOME/tolm/data)
    std::vector<std::pair<std::string, std::string>> variables;
};
DesktopHome prepareDesktopHome(const std::filesystem::path &folder, std::size_t messages);
// Sets the home's variables in this process's environment.
void useDesktopHome(const DesktopHome &home);

} // namespace tolm::bench
