// Verification through the exported functions: the planner that accepts a
// verification request, and the job body that checks an account's archive
// and index against each other and, for an account with a mail server,
// each folder's UIDs against what the server still has.
//
// Planner: the caller's thread with the writer index. Job body: the job
// thread (blocking; the server and the disk), holding the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/job_spec.h"
#include "ffi/ops/backup_job.h"
#include "sources/imap/imap_error.h"

namespace tolm::ffi::ops {

struct VerifyPlan {
  std::unique_ptr<JobSpec> spec;
  index::Account account;
  bool deep = false;
};

// verify_json: {"account_id", "deep"?}. Changes nothing.
std::expected<VerifyPlan, FfiError> plan_verify(const index::Index& writer, std::string_view verify_json,
                                                Connector connector = {});

// The verification report (`verify::VerifyReport` as JSON). An account
// without server is checked from the index and the archive alone; for one
// with a server a session is opened first (`connector`, by default the
// account's keychain secret), and its failure ends the job with that error.
// Code 7 "verify: …" when the index or the store fails.
std::expected<nlohmann::json, FfiError> verify(const Ctx& ctx, index::Index& writer, const store::LocalStore& store,
                                               const index::Account& account, bool deep, std::stop_token stop,
                                               const Connector& connector = {});

// "connection failed", "uidvalidity changed", "unsupported by server",
// "command failed", "server throttling", "server quota exceeded",
// "login rejected".
std::string_view failure_kind_text(imap::SourceError::Kind kind);

}  // namespace tolm::ffi::ops
