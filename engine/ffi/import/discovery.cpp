// Discovery reads directory listings and, for each mbox file found, only its
// first message; nothing is written anywhere.
#include "ffi/import/discovery.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "jobs/importer/importer.h"
#include "sources/mbox/message.h"
#include "sources/mbox/reader.h"
#include "sources/mbox/takeout.h"
#include "sources/mbox/text_util.h"

namespace tolm::ffi::import {

namespace stdfs = std::filesystem;

namespace {

// Buffer size in bytes for the one message read from each file.
constexpr std::size_t kTakeoutReadBuffer = 8192;
// 8 << 20 is 8,388,608 bytes. It caps the first message: a longer one comes back without a text
// body, and looks_like_takeout then answers false.
constexpr std::uint64_t kTakeoutEntryLimit = 8u << 20;

// A trailing or doubled slash makes an empty element; it does not count.
std::vector<std::string> components(const stdfs::path& path) {
  // "/home/a//mail/" and "/home/a/mail" both give "/", "home", "a", "mail", so they compare equal.
  // Nothing else is normalised: "." and ".." stay as elements of their own, and links are not
  // resolved.
  std::vector<std::string> out;
  for (const auto& part : path)
    if (!part.empty()) out.push_back(part.native());
  return out;
}

// Comparing whole elements keeps "/data/mail" from matching "/data/mailbox/in.mbox", which a plain
// text prefix would do. The size test must come first, as std::equal reads as many elements from
// `whole` as `prefix` has.
bool is_prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Wants the same path, not a prefix, and takes the first when the request repeats one.
std::size_t failing_index(const std::vector<stdfs::path>& paths, const stdfs::path& failing) {
  const auto wanted = components(failing);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (components(paths[i]) == wanted) return i;
  return 0;
}

}  // namespace

// One bad path refuses the whole request. The result keeps the request's order and length, so an
// index into it is also an index into the request; the messages of files_of and the "input" field
// of the reply rely on that.
std::expected<std::vector<stdfs::path>, FfiError> paths_of(const std::vector<PathText>& paths) {
  if (paths.empty()) return std::unexpected(FfiError::invalid("paths is empty"));
  if (paths.size() > kMaxPaths) return std::unexpected(FfiError::invalid("at most 1000 paths"));
  std::vector<stdfs::path> checked;
  checked.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    stdfs::path path(paths[i].text);
    // An empty text makes an empty path, which is not absolute, so it is refused here too. The
    // index in the message counts from 0.
    if (!path.is_absolute()) return std::unexpected(FfiError::invalid(fmt::format("paths[{}] is not absolute", i)));
    checked.push_back(std::move(path));
  }
  return checked;
}

// Where the request holds both a folder and something inside it, the earlier one wins: with "/a"
// at 0 and "/a/b" at 1, "/a/b/c.mbox" answers 0.
std::size_t input_index(const std::vector<stdfs::path>& paths, const stdfs::path& file) {
  const auto whole = components(file);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (is_prefix(components(paths[i]), whole)) return i;
  return 0;
}

std::expected<std::vector<mbox::discover::MboxFile>, FfiError> files_of(const std::vector<stdfs::path>& paths) {
  auto found = mbox::discover::discover(paths);
  if (!found) {
    const auto& failure = found.error();
    const std::size_t i = failing_index(paths, failure.path);
    // NotMbox has its own reason code; every other kind of failure is reported as unreadable, with
    // the I/O error in the message.
    if (failure.kind == mbox::discover::DiscoverError::Kind::NotMbox)
      return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                      fmt::format("paths[{}] holds no mbox file (an mbox starts with a \"From \" line)", i),
                                      "import_not_mbox"));
    return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                    fmt::format("paths[{}] cannot be read ({})", i, importer::io_kind(failure.error)),
                                    "import_unreadable"));
  }
  // A name that is not UTF-8 could only be shown (and sent back to import)
  // with replacement characters, which would name another file or none; the
  // folder it would go to would merge with its look-alikes. Refuse it.
  for (const auto& file : *found) {
    if (mbox::text::is_valid_utf8(file.path.native())) continue;
    // The name is shown in lossy form because the message must itself be valid UTF-8.
    return std::unexpected(FfiError::invalid(fmt::format("paths[{}] holds a file whose name is not valid UTF-8: {}",
                                                         input_index(paths, file.path),
                                                         mbox::text::to_utf8_lossy(file.path.native()))));
  }
  return std::move(*found);
}

bool looks_like_takeout(const mbox::discover::MboxFile& file) {
  auto source = mbox::reader::FileSource::open(file.path.string());
  // A file that cannot be opened here is still listed by discover, just without the Takeout mark.
  if (!source) return false;
  mbox::reader::BufferedInput input(std::move(*source), kTakeoutReadBuffer);
  mbox::reader::ReaderOptions options;
  options.max_entry = kTakeoutEntryLimit;
  mbox::reader::MboxReader reader(input, options);
  auto entry = reader.next_entry();
  // Two cases end here: the read failed, or it went through but there was no message.
  if (!entry || !*entry) return false;
  const auto* body = std::get_if<std::string>(&(*entry)->body);
  if (body == nullptr) return false;  // over the limit
  const auto header = mbox::message::header_fields(*body);
  // One matching header field is enough.
  return std::any_of(header.fields.begin(), header.fields.end(),
                     [](const mbox::message::Field& field) { return mbox::takeout::added_header(field.name); });
}

// Each step returns its error unchanged, and no file's content is looked at before all the paths
// have passed.
std::expected<std::string, FfiError> discover(std::string_view paths_json) {
  auto request = parse_discover(paths_json);
  if (!request) return std::unexpected(request.error());
  auto paths = paths_of(request->paths);
  if (!paths) return std::unexpected(paths.error());
  auto files = files_of(*paths);
  if (!files) return std::unexpected(files.error());

  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  std::uint64_t total_bytes = 0;
  bool any_takeout = false;
  for (const auto& file : *files) {
    // This opens and reads every listed file once, so the time taken grows with the number of
    // files.
    const bool takeout = looks_like_takeout(file);
    nlohmann::ordered_json found;
    found["input"] = input_index(*paths, file.path);
    found["path"] = file.path.string();
    found["folder"] = file.folder;
    found["size"] = file.size;
    found["takeout"] = takeout;
    listed.push_back(std::move(found));
    total_bytes += file.size;
    any_takeout = any_takeout || takeout;
  }
  // Only the counts are logged, not the user's paths.
  log::event(log::Level::Info, "tolm_ffi::import", "import paths read",
             {{"inputs", static_cast<std::uint64_t>(paths->size())}, {"files", static_cast<std::uint64_t>(files->size())}});

  nlohmann::ordered_json reply;
  reply["files"] = std::move(listed);
  reply["total_bytes"] = total_bytes;
  reply["takeout"] = any_takeout;
  // dump() throws on a string that is not valid UTF-8. files_of has checked the paths, but not the
  // folder names on their own, so a failure becomes an Internal error instead of an exception.
  try {
    return reply.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(FfiError(ErrorCode::Internal, "json"));
  }
}

}  // namespace tolm::ffi::import
