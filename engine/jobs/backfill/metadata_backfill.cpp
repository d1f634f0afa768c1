// The metadata pass of the backfill: pages of messages lacking metadata,
// each read back verified, extracted, and written with the next cursor.
#include "jobs/backfill/metadata_backfill.h"

#include <algorithm>
#include <vector>

#include "core/error/log.h"
#include "core/meta/metadata.h"

namespace tolm::backfill {

namespace {

// Walks the messages lacking metadata in pages, reads each from the store, extracts its fields and
// hands the page to the index together with the next cursor. That cursor moves by message id, so a
// run can stop after a full page and the next call carries on from there. Index errors end the run
// at once, while an unreadable message is counted and passed over.
constexpr std::string_view kLogTarget = "tolm_core::backfill";

// Two ids meet here: message_id is the index's own id, while the extracted Message-ID goes to
// header_message_id.
index::MetadataItem item_of(std::int64_t message_id, meta::Metadata metadata) {
  index::MetadataItem item;
  item.message_id = message_id;
  item.header_message_id = std::move(metadata.message_id);
  item.subject = std::move(metadata.subject);
  item.from_addr = std::move(metadata.from_addr);
  item.to_addrs = std::move(metadata.to_addrs);
  item.body_text = std::move(metadata.body_text);
  item.has_attachments = metadata.has_attachments;
  item.attachment_kinds = metadata.attachments.kinds;
  item.attachment_names = std::move(metadata.attachments.names);
  return item;
}

}  // namespace

index::Result<MetadataBackfill> backfill_metadata(index::Index& index, const store::LocalStore& store,
                                                  std::int64_t account_id, std::optional<std::uint64_t> limit) {
  MetadataBackfill result;
  auto cursor = index.metadata_backfill_cursor(account_id);
  if (!cursor) return std::unexpected(cursor.error());
  // A size of 0 would make an empty page look full below, and back() on it would be undefined.
  if (limit && *limit == 0) return result;

  std::int64_t after = *cursor;
  std::optional<std::uint64_t> remaining = limit;
  while (true) {
    // A limit of 450 gives pages of 200, 200 and 50.
    const std::uint64_t size = remaining ? std::min(*remaining, kPageSize) : kPageSize;
    auto page = index.messages_missing_metadata(account_id, after, size);
    if (!page) return std::unexpected(page.error());

    std::vector<index::MetadataItem> items;
    items.reserve(page->size());
    for (const auto& message : *page) {
      auto bytes = store.read({message.mbox_path, message.mbox_offset, message.mbox_length, message.sha256});
      if (!bytes) {
        result.unreadable += 1;
        log::event(log::Level::Warn, kLogTarget, "backfill: message unreadable in the store",
                   {{"message_id", message.id}});
        // The message is left out of items, yet the cursor still moves past it.
        continue;
      }
      items.push_back(item_of(message.id, meta::extract(*bytes)));
    }

    // A short page is the end: the cursor goes back to the start so that
    // the next pass looks again at what is still missing.
    const bool full = page->size() == size;
    const std::int64_t next = full ? page->back().id : 0;
    // Called even when the page is empty, since the cursor reset must be stored too.
    auto filled = index.fill_metadata(account_id, items, next);
    if (!filled) return std::unexpected(filled.error());
    result.filled += *filled;

    if (!full) {
      result.done = true;
      break;
    }
    if (remaining) {
      *remaining -= size;
      // Stopping at the limit leaves done false, even if nothing more is pending.
      if (*remaining == 0) break;
    }
    after = next;
  }

  if (result.filled != 0 || result.unreadable != 0) {
    log::event(log::Level::Info, kLogTarget, "metadata backfill",
               {{"account_id", account_id},
                {"filled", result.filled},
                {"unreadable", result.unreadable},
                {"done", result.done}});
  }
  return result;
}

}  // namespace tolm::backfill
