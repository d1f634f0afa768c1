// Import discovery walks only directory listings and file heads; it never
// parses messages. Symbolic links inside picked folders are skipped, so the
// walk cannot leave the folder the user chose or loop.
#include "sources/mbox/discover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/fs/durable_file.h"
#include "sources/mbox/from_line.h"
#include "sources/mbox/text_util.h"

namespace tolm::mbox::discover {

namespace stdfs = std::filesystem;

namespace {

// Handles the picked paths one after another: a directory is taken as a bundle or walked
// recursively, and other paths are judged by their first 64 KiB. The recursive helpers append to
// one shared result vector, so results follow the order of the picked paths and, within a folder,
// the sorted order of its entries. Files met inside folders must start with "From " right away,
// while a directly picked file may have its first separator further down. The first error ends the
// whole discovery and drops what was found so far.
constexpr std::size_t kPickedFileHead = 65536;
constexpr std::size_t kFolderFileHead = 8;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Has to be called directly after the failing system call, before another call can overwrite
// errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

struct Entry {
  stdfs::path path;
  struct stat st {};
};

bool begins_with_from(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return bytes.starts_with("From ");
}

std::string name_text(const stdfs::path& p) { return text::to_utf8_lossy(p.filename().native()); }

// Lists one level only, without dot files and links, in sorted order so that results don't depend
// on the order the file system returns. One entry that cannot be examined fails the whole listing.
std::expected<std::vector<Entry>, std::error_code> entries(const stdfs::path& dir) {
  std::error_code ec;
  std::vector<Entry> out;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path& p = it->path();
    if (p.filename().native().starts_with('.')) continue;
    Entry e{p, {}};
    // lstat describes a link itself rather than its target; with stat the link check below would
    // never match.
    if (::lstat(p.c_str(), &e.st) != 0) return std::unexpected(last_error());
    if (S_ISLNK(e.st.st_mode)) continue;
    out.push_back(std::move(e));
  }
  // A failure to open or advance ends the loop just as the end of the listing does, so without
  // this check a partial listing would pass as complete.
  if (ec) return std::unexpected(ec);
  // path's operator< compares component by component.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return out;
}

// A bundle holds a regular file named exactly "mbox" (not through a link).
bool is_bundle(const stdfs::path& dir) {
  struct stat st {};
  return ::lstat((dir / "mbox").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<bool, std::error_code> starts_like_mbox(const stdfs::path& file, std::uint64_t size) {
  // An empty file is turned down before it is opened, so missing read permission on it doesn't
  // stop the import.
  if (size == 0) return false;
  // Reads 8 + 3 = 11 bytes, so that at least the five bytes of "From " are still there after a
  // byte-order mark is dropped.
  auto bytes = head(file, kFolderFileHead + kBom.size());
  if (!bytes) return std::unexpected(bytes.error());
  std::string_view view(*bytes);
  if (view.starts_with(kBom)) view.remove_prefix(kBom.size());
  return view.substr(0, kFolderFileHead).starts_with("From ");
}

// Expects a directory that passed is_bundle(). Adds the bundle's own mbox file and then descends
// only into subdirectories that are bundles too: "Work.mbox" containing "Old.mbox" gives the
// folders "Work" and "Work/Old". Nested bundles are searched even when the outer mbox file is
// empty or doesn't start with "From ".
std::expected<void, std::error_code> bundle(const stdfs::path& dir, const std::vector<std::string>& parents,
                                            std::vector<MboxFile>& found) {
  std::string name = strip_ext(name_text(dir));
  std::string folder = join(parents, name);
  stdfs::path mbox = dir / "mbox";
  struct stat st {};
  if (::stat(mbox.c_str(), &st) != 0) return std::unexpected(last_error());
  auto looks = starts_like_mbox(mbox, static_cast<std::uint64_t>(st.st_size));
  if (!looks) return std::unexpected(looks.error());
  if (*looks) found.push_back(MboxFile{mbox, folder, static_cast<std::uint64_t>(st.st_size)});

  auto list = entries(dir);
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> inner = parents;
  inner.push_back(name);
  for (const auto& e : *list) {
    if (S_ISDIR(e.st.st_mode) && is_bundle(e.path)) {
      if (auto r = bundle(e.path, inner, found); !r) return r;
    }
  }
  return {};
}

// The name of `dir` itself is not added here, only those of its subdirectories. Picking "Mail"
// with the file "Inbox.sbd/Work" inside therefore gives the folder "Inbox/Work".
std::expected<void, std::error_code> walk(const stdfs::path& dir, const std::vector<std::string>& parents,
                                          std::vector<MboxFile>& found) {
  auto list = entries(dir);
  if (!list) return std::unexpected(list.error());
  for (const auto& e : *list) {
    if (S_ISDIR(e.st.st_mode)) {
      if (is_bundle(e.path)) {
        if (auto r = bundle(e.path, parents, found); !r) return r;
      } else {
        std::vector<std::string> inner = parents;
        inner.push_back(strip_ext(name_text(e.path)));
        if (auto r = walk(e.path, inner, found); !r) return r;
      }
    } else if (S_ISREG(e.st.st_mode)) {
      // Pipes, sockets and devices match neither branch, so the walk doesn't open them.
      auto size = static_cast<std::uint64_t>(e.st.st_size);
      auto looks = starts_like_mbox(e.path, size);
      if (!looks) return std::unexpected(looks.error());
      if (*looks) found.push_back(MboxFile{e.path, join(parents, file_folder(e.path)), size});
    }
  }
  return {};
}

// A picked file: "From " at the start, or a mail separator on any later line
// within the first 64 KiB.
bool picked_file_is_mbox(std::string_view bytes) {
  if (begins_with_from(bytes)) return true;
  // The first line has already failed the looser "From " test, so the search starts at the second
  // one, where a full separator with a valid envelope is required.
  std::size_t lf = bytes.find('\n');
  while (lf != std::string_view::npos && lf + 1 < bytes.size()) {
    std::size_t start = lf + 1;
    lf = bytes.find('\n', start);
    // The line is passed with its terminator. The last one may be cut off by the 64 KiB limit and
    // is then judged as it stands.
    std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (from_line::classify(bytes.substr(start, stop - start)) == from_line::SeparatorKind::Mail) return true;
  }
  return false;
}

}  // namespace

std::string DiscoverError::message() const {
  std::string shown = text::to_utf8_lossy(path.native());
  if (kind == Kind::NotMbox) return fmt::format("no mbox file found in {}", shown);
  return fmt::format("cannot read {}: {}", shown, error.message());
}

// Removes one extension at most: "a.mbox.sbd" becomes "a.mbox".
std::string strip_ext(std::string_view name) {
  for (std::string_view ext : {".mbox", ".mbx", ".sbd"}) {
    if (name.size() > ext.size() && text::iequals_ascii(name.substr(name.size() - ext.size()), ext)) {
      return std::string(name.substr(0, name.size() - ext.size()));
    }
  }
  return std::string(name);
}

std::string join(const std::vector<std::string>& parents, std::string_view name) {
  std::string out;
  for (const auto& p : parents) {
    out += p;
    out += '/';
  }
  out += name;
  return out;
}

std::string file_folder(const stdfs::path& path) {
  // A file called "mbox" is named after its directory, so "Work.mbox/mbox" goes to "Work". A bare
  // relative "mbox" has no parent name and falls through to its own.
  if (path.filename() == "mbox") {
    auto parent = path.parent_path().filename();
    if (!parent.empty()) return strip_ext(text::to_utf8_lossy(parent.native()));
  }
  std::string folder = strip_ext(name_text(path));
  return folder.empty() ? "Imported" : folder;
}

std::expected<std::string, std::error_code> head(const stdfs::path& path, std::size_t n) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a named pipe, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(last_error());
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    // read() may return fewer bytes than asked for, so the loop goes on until `n` bytes or the end
    // of the file; the resize below then cuts off the unused zero bytes.
    ssize_t r = ::read(fd.get(), out.data() + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

// An empty `paths` gives an empty list, not an error. Duplicates are kept: a path picked twice has
// its files listed twice.
std::expected<std::vector<MboxFile>, DiscoverError> discover(const std::vector<stdfs::path>& paths) {
  std::vector<MboxFile> found;
  for (const auto& input : paths) {
    auto unreadable = [&](std::error_code ec) {
      return std::unexpected(DiscoverError{DiscoverError::Kind::Unreadable, input, ec});
    };
    // Compared with the size afterwards, so a path that adds nothing is reported as NotMbox even
    // when earlier paths did find files.
    std::size_t before = found.size();
    struct stat st {};
    // stat follows links, so a link the user picked directly is accepted, unlike links inside a
    // folder.
    if (::stat(input.c_str(), &st) != 0) return unreadable(last_error());
    if (S_ISDIR(st.st_mode)) {
      auto r = is_bundle(input) ? bundle(input, {}, found) : walk(input, {}, found);
      if (!r) return unreadable(r.error());
    } else {
      auto bytes = head(input, kPickedFileHead);
      if (!bytes) return unreadable(bytes.error());
      if (picked_file_is_mbox(*bytes)) {
        found.push_back(MboxFile{input, file_folder(input), static_cast<std::uint64_t>(st.st_size)});
      }
    }
    if (found.size() == before) {
      return std::unexpected(DiscoverError{DiscoverError::Kind::NotMbox, input, {}});
    }
  }
  return found;
}

}  // namespace tolm::mbox::discover
