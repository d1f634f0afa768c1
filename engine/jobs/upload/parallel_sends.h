// Sending a destination's planned files several at once: worker threads make
// each file ready and put it, while the job thread books every outcome (the
// index rows) one by one in plan order, so the rows keep their order and the
// index stays on one thread.
//
// Called on the job thread of the upload; `send` runs on the workers and must
// touch no index, `settle` runs on the calling thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>

#include "jobs/upload/transfer.h"
#include "jobs/upload/uploader.h"

namespace tolm::upload {

using SendFile = std::function<FileOutcome(std::size_t position, std::stop_token stop)>;
using SettleFile = std::function<UploadResult<StepOutcome>(std::size_t position, FileOutcome& outcome)>;

// Sends every position with up to `parallel` sends in flight. Stops at the
// first Abandon or error from `settle` (sends still in flight are cancelled
// and their outcomes dropped, so they get no rows) and on a stop request
// (UploadError::Stopped).
UploadResult<StepOutcome> send_in_parallel(std::span<const std::size_t> positions, std::size_t parallel,
                                           const SendFile& send, const SettleFile& settle, std::stop_token stop);

}  // namespace tolm::upload
