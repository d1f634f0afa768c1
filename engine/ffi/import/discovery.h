// Import discovery: the files and folders a user picked turned into the mbox
// files they hold, with size, target folder and whether each looks like a
// Google Takeout export. Also the checks of the picked paths that the import
// planner shares. Changes nothing on disk or in the index.
//
// Blocking file-system reads on the caller's thread; no shared state.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "ffi/request_records.h"
#include "sources/mbox/discover.h"

namespace tolm::ffi::import {

inline constexpr std::size_t kMaxPaths = 1000;

// The request's paths, checked: 1 to 1000 of them, each absolute.
std::expected<std::vector<std::filesystem::path>, FfiError> paths_of(const std::vector<PathText>& paths);

// The mbox files under the checked paths, in discovery order. A path that
// cannot be read, holds no mbox file or holds a file whose name is not valid
// UTF-8 is refused with code 1, naming the path's index in the request.
std::expected<std::vector<mbox::discover::MboxFile>, FfiError> files_of(
    const std::vector<std::filesystem::path>& paths);

// The first request path that is a component-wise prefix of `file` (the
// file itself or a folder holding it); 0 when none is.
std::size_t input_index(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& file);

// Whether the file's first message carries a header field that Google
// Takeout adds. Any failure (unreadable, empty, first message over 8 MiB)
// answers false.
bool looks_like_takeout(const mbox::discover::MboxFile& file);

// paths_json → the `Discovered` reply as JSON text.
std::expected<std::string, FfiError> discover(std::string_view paths_json);

}  // namespace tolm::ffi::import
