// The attachment-kind pass of the backfill: archive files read front to
// back a page at a time, under a time budget, with the place reached (or
// the done mark) written with each page's results.
#include "jobs/backfill/attachment_backfill.h"

#include <utility>

#include "core/error/log.h"
#include "core/meta/attachment.h"
#include "jobs/backfill/metadata_backfill.h"

namespace tolm::backfill {

namespace {

constexpr std::string_view kLogTarget = "tolm_core::backfill";

std::optional<std::pair<std::string, std::uint64_t>> place_of(const index::AttachmentCursor& cursor) {
  if (const auto* after = std::get_if<index::AttachmentCursorAfter>(&cursor)) {
    return std::make_pair(after->path, after->offset);
  }
  return std::nullopt;
}

}  // namespace

index::Result<AttachmentBackfill> AttachmentBackfill::start(index::Index& index, std::int64_t account_id,
                                                            std::optional<std::chrono::steady_clock::duration> budget,
                                                            MonotonicClock clock) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  AttachmentBackfill pass(account_id, std::move(clock));
  auto stored = index.attachment_backfill_cursor(account_id);
  if (!stored) return std::unexpected(stored.error());

  // Without a budget the pass runs to the end from the beginning.
  if (!budget) return pass;

  pass.deadline_ = pass.clock_() + *budget;
  if (*budget <= std::chrono::steady_clock::duration::zero()) {
    pass.finished_ = true;
    return pass;
  }
  if (const auto* done = std::get_if<index::AttachmentCursorDone>(&*stored)) {
    auto pending = index.attachments_pending(account_id);
    if (!pending) return std::unexpected(pending.error());
    // More pending than the last pass left: new messages lack their kinds.
    if (*pending > done->pending) return pass;
    pass.cursor_ = *stored;
    pass.done_ = true;
    pass.finished_ = true;
    return pass;
  }
  pass.cursor_ = *stored;
  return pass;
}

bool AttachmentBackfill::past_deadline() const { return deadline_ && clock_() >= *deadline_; }

index::Result<void> AttachmentBackfill::write(index::Index& index, const std::vector<index::AttachmentItem>& items) {
  auto filled = index.fill_attachments(account_id_, items, cursor_);
  if (!filled) return std::unexpected(filled.error());
  filled_ += *filled;
  return {};
}

index::Result<bool> AttachmentBackfill::step(index::Index& index, const store::LocalStore& store) {
  if (finished_) return false;
  if (past_deadline()) {
    finished_ = true;
    return false;
  }

  auto page = index.messages_missing_attachments(account_id_, place_of(cursor_), kPageSize);
  if (!page) return std::unexpected(page.error());

  std::vector<index::AttachmentItem> items;
  items.reserve(page->size());
  for (const auto& message : *page) {
    if (past_deadline()) {
      // Out of time mid-page: keep what this step did and stop after the
      // last message handled.
      finished_ = true;
      if (auto written = write(index, items); !written) return std::unexpected(written.error());
      return false;
    }
    auto bytes = store.read({message.mbox_path, message.mbox_offset, message.mbox_length, message.sha256});
    if (bytes) {
      bytes_ += bytes->size();
      const meta::AttachmentIndex found = meta::attachments(*bytes);
      items.push_back(index::AttachmentItem{message.id, found.kinds, found.names});
    } else {
      unreadable_ += 1;
      log::event(log::Level::Warn, kLogTarget, "attachment backfill: message unreadable in the store",
                 {{"message_id", message.id}});
    }
    cursor_ = index::AttachmentCursorAfter{message.mbox_path, message.mbox_offset};
  }

  if (page->size() == kPageSize) {
    if (auto written = write(index, items); !written) return std::unexpected(written.error());
    return !finished_;
  }

  // The end: remember how many stay pending (the unreadable ones), counted
  // before this page's results are written.
  auto pending = index.attachments_pending(account_id_);
  if (!pending) return std::unexpected(pending.error());
  const std::uint64_t left = *pending > items.size() ? *pending - items.size() : 0;
  cursor_ = index::AttachmentCursorDone{left};
  if (auto written = write(index, items); !written) return std::unexpected(written.error());
  done_ = true;
  finished_ = true;
  return false;
}

index::Result<AttachmentSummary> AttachmentBackfill::finish(index::Index& index) {
  auto pending = index.attachments_pending(account_id_);
  if (!pending) return std::unexpected(pending.error());
  AttachmentSummary summary{filled_, unreadable_, bytes_, *pending, done_};
  if (filled_ != 0 || unreadable_ != 0) {
    log::event(log::Level::Info, kLogTarget, "attachment backfill",
               {{"account_id", account_id_},
                {"filled", filled_},
                {"unreadable", unreadable_},
                {"bytes", bytes_},
                {"pending", *pending},
                {"done", done_}});
  }
  return summary;
}

}  // namespace tolm::backfill
