// Turns a stored destination into a working one: its settings decoded, its
// credentials fetched from the keychain where the kind needs them, and a
// check that it answers (the folder and its marker are there; the bucket
// answers its probes).
//
// Blocking (keychain, S3 probes); any thread. A stop request ends the S3
// probes and their retry waits at once.
#pragma once

#include <expected>
#include <stop_token>
#include <string>

#include "core/error/ffi_error.h"
#include "core/index/sink_row.h"
#include "ffi/job_spec.h"
#include "sinks/sink/any_sink.h"

namespace tolm::ffi::ops {

struct OpenedSink {
  sinks::AnySink sink;
  std::string prefix;  // as configured
};

// `interactive`: the user waits (fewer S3 attempts, a shorter connect time-out).
std::expected<OpenedSink, FfiError> open_sink_with(const Ctx& ctx, const index::SinkRow& row, bool interactive,
                                                   std::stop_token stop = {});
std::expected<OpenedSink, FfiError> open_sink(const Ctx& ctx, const index::SinkRow& row, std::stop_token stop = {});

}  // namespace tolm::ffi::ops
