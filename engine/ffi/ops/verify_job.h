// Verification through the exported functions: the planner that accepts a
// verification request, and the job body that checks an account's archive
// and index against each other.
//
// Only accounts without a server (imported mail) are verified here; the
// comparison with a mail server's folders is refused as not available.
//
// Planner: the caller's thread with the writer index. Job body: the job
// thread (blocking; the disk), holding the writer.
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

namespace tolm::ffi::ops {

struct VerifyPlan {
  std::unique_ptr<JobSpec> spec;
  index::Account account;
  bool deep = false;
};

// verify_json: {"account_id", "deep"?}. Changes nothing.
std::expected<VerifyPlan, FfiError> plan_verify(const index::Index& writer, std::string_view verify_json);

// The verification report of an account without server; code 7 "verify: …"
// when the index or the store fails.
std::expected<nlohmann::json, FfiError> verify(index::Index& writer, const store::LocalStore& store,
                                               const index::Account& account, bool deep, std::stop_token stop);

}  // namespace tolm::ffi::ops
