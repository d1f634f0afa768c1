// Verification of one account: the archive checked against the index, and
// for an account without a server (imported mail) the index's own view of
// each folder. It never repairs anything; what differs is reported and the
// run is marked "partial".
//
// - begin opens the run (kind "verify"), closing runs a dead process left open;
// - check_store compares the archive with the index, quickly (the first
//   bytes of each record) or deeply (every record read whole and hashed);
// - verify_offline is the whole verification of an account without server;
// - finish counts the discrepancies, closes the run, logs and builds the report.
// The verification of a server account compares each folder with the server
// itself and uses begin, check_store and finish around that.
//
// Threads: the job thread of the verification, holding the index writer;
// nothing is shared with other threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <set>
#include <string_view>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/verify/verify_error.h"
#include "core/verify/verify_report.h"

namespace tolm::verify {

template <class T>
using VerifyResult = std::expected<T, VerifyError>;

// The archive-versus-index findings and the index ids of every message in
// `store.bad_records`, so that each folder can list its bad UIDs.
struct StoreCheck {
  StoreVerify store;
  std::set<std::int64_t> bad_message_ids;
};

// What a verification found before it is closed.
struct Findings {
  std::vector<FolderVerify> folders;
  StoreVerify store;
  bool aborted = false;  // the server comparison stopped before all folders were examined
};

// The problem word of a record check's store error.
std::string_view problem_word(const store::StoreError& error);

// Opens the verification run of the account and returns its id.
VerifyResult<std::int64_t> begin(index::Index& index, std::int64_t account_id);

VerifyResult<StoreCheck> check_store(const index::Index& index, const store::LocalStore& store,
                                     std::int64_t account_id, bool deep);

// The folders of an account without server (those with a known UIDVALIDITY),
// from the index alone.
VerifyResult<std::vector<FolderVerify>> offline_folders(const index::Index& index, std::int64_t account_id,
                                                        const std::set<std::int64_t>& bad_message_ids);

VerifyResult<VerifyReport> verify_offline(index::Index& index, const store::LocalStore& store,
                                          std::int64_t account_id, bool deep);

// Closes the run: "failed" with the error when the outcome is one (and the
// error is returned), else "failed" when aborted, "partial" when anything
// differs, "ok" otherwise. `started` is the monotonic reading taken when
// the verification began.
VerifyResult<VerifyReport> finish(index::Index& index, std::int64_t run_id, std::int64_t account_id,
                                  VerifyResult<Findings> outcome, bool deep,
                                  std::chrono::steady_clock::time_point started);

// The count `finish` reports: per folder the UIDs missing from the index and
// gone from the server, 1 for an error and 1 for a changed UIDVALIDITY; then
// every missing file, bad record, unindexed tail and unindexed file.
std::uint64_t count_discrepancies(const std::vector<FolderVerify>& folders, const StoreVerify& store);

}  // namespace tolm::verify
