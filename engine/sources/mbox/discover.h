// Turns the files and folders a user picked for import into the list of mbox
// files to read, each with the folder path its messages go to: single mbox
// files, folders as desktop mail clients leave them (".sbd" sub-folders),
// Apple Mail mailbox bundles and Google Takeout exports.
//
// Blocking file-system calls on the caller's thread; no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolm::mbox::discover {

struct MboxFile {
  std::filesystem::path path;  // the mbox file (for a bundle, its "mbox" file)
  std::string folder;          // folder path, segments joined with "/"
  std::uint64_t size = 0;
  friend bool operator==(const MboxFile&, const MboxFile&) = default;
};

struct DiscoverError {
  enum class Kind { Unreadable, NotMbox };
  Kind kind = Kind::Unreadable;
  std::filesystem::path path;  // the input path as the user gave it
  std::error_code error;       // for Unreadable
  std::string message() const;
};

std::expected<std::vector<MboxFile>, DiscoverError> discover(const std::vector<std::filesystem::path>& paths);

// The folder a single picked file goes to.
std::string file_folder(const std::filesystem::path& path);

// `name` without a trailing ".mbox", ".mbx" or ".sbd" (ASCII case ignored),
// when at least one character remains.
std::string strip_ext(std::string_view name);

std::string join(const std::vector<std::string>& parents, std::string_view name);

// The first `n` bytes of a file (fewer when it is shorter).
std::expected<std::string, std::error_code> head(const std::filesystem::path& path, std::size_t n);

}  // namespace tolm::mbox::discover
