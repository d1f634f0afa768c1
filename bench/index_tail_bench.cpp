// The index work at the end of every backup run that usually changes
// nothing: the full flag and label refresh of a folder whose values all
// match, and the metadata and attachment backfills of an account with
// nothing missing (the page query and the fill of an empty page with the
// cursor it already holds). One folder of N messages (default 12,000),
// every message with flags, labels and its metadata. Prints the best and
// median wall time of each operation over the rounds.
//
//   index_tail_bench [messages, default 12000] [rounds, default 20] [folder to work in, default /tmp]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/backfill.h"
#include "core/index/index.h"
#include "lib/median.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "index_tail_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T take(tolm::index::Result<T> result, const char* what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::vector<std::string> flags_of(std::uint32_t uid) {
  std::vector<std::string> flags{"\\Seen"};
  if (uid % 7 == 0) flags.emplace_back("\\Flagged");
  if (uid % 11 == 0) flags.emplace_back("\\Answered");
  return flags;
}

std::vector<std::string> labels_of(std::uint32_t uid) {
  std::vector<std::string> labels{"\\Inbox"};
  if (uid % 5 == 0) labels.emplace_back("Work");
  return labels;
}

// Best and median of `rounds` timed calls, in milliseconds.
void time_it(const char* name, int rounds, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("%-40s best %8.3f ms  median %8.3f ms\n", name, *std::min_element(ms.begin(), ms.end()),
              tolm::bench::median(ms));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const auto total = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 12'000);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::filesystem::path base = argc > 3 ? argv[3] : "/tmp";
  if (total == 0 || rounds <= 0) die("usage: index_tail_bench [messages] [rounds] [folder]");

  const auto work = base / fmt::format("tolm-index-tail-bench-{}", ::getpid());
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::optional<tolm::index::Index> index;
  index.emplace(take(tolm::index::Index::open(work / "index.sqlite"), "open"));
  const auto account = take(index->add_account({"Bench", "imap", "password", "bench@example.org", "account-bench",
                                                "localhost", 993, {tolm::schedule::Interval{360}}},
                                               std::chrono::system_clock::now()),
                            "account");
  const auto folder = take(index->upsert_folder(account, "INBOX", std::nullopt, true), "folder");

  constexpr std::uint32_t kUidvalidity = 7;
  constexpr std::uint32_t kBatch = 1000;
  for (std::uint32_t start = 1; start <= total; start += kBatch) {
    tolm::index::Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = kUidvalidity;
    for (std::uint32_t uid = start; uid < start + kBatch && uid <= total; ++uid) {
      tolm::index::NewMessage m;
      std::memcpy(m.sha256.data(), &uid, sizeof uid);
      m.internal_date = std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000 + uid * 60LL}};
      m.size = 5000;
      m.mbox_path = "accounts/bench/folders/inbox/2024/2024-01.mbox";
      m.mbox_offset = static_cast<std::uint64_t>(uid) * 5000;
      m.mbox_length = 5000;
      m.subject = fmt::format("Message {}", uid);
      m.from_addr = "Sender <sender@example.com>";
      m.to_addrs = "bench@example.org";
      m.has_attachments = uid % 4 == 0;
      m.attachment_kinds = uid % 4 == 0 ? 1u : 0u;
      m.body_text = "body";
      m.uid = uid;
      m.flags = flags_of(uid);
      m.gmail_labels = labels_of(uid);
      batch.new_messages.push_back(std::move(m));
      batch.last_uid = uid;
    }
    take(index->commit_batch(batch), "commit");
  }

  std::vector<tolm::index::FlagChange> flag_changes;
  std::vector<tolm::index::LabelChange> label_changes;
  for (std::uint32_t uid = 1; uid <= total; ++uid) {
    flag_changes.push_back({uid, flags_of(uid)});
    label_changes.push_back({uid, labels_of(uid)});
  }
  std::printf("index_tail_bench: %u messages in one folder, %d rounds\n", total, rounds);

  time_it("update_flags, nothing differs", rounds, [&] {
    if (take(index->update_flags(folder, kUidvalidity, flag_changes), "flags") != 0) die("a flag changed");
  });
  time_it("update_labels, nothing differs", rounds, [&] {
    if (take(index->update_labels(folder, kUidvalidity, label_changes), "labels") != 0) die("a label changed");
  });
  time_it("messages_missing_metadata, none missing", rounds, [&] {
    if (!take(index->messages_missing_metadata(account, 0, 200), "missing").empty()) die("metadata missing");
  });
  time_it("fill_metadata, empty page, same cursor", rounds, [&] {
    take(index->fill_metadata(account, {}, 0), "fill metadata");
  });
  time_it("fill_attachments, empty page, same cursor", rounds, [&] {
    take(index->fill_attachments(account, {}, tolm::index::AttachmentCursorDone{0}), "fill attachments");
  });

  index.reset();
  std::filesystem::remove_all(work);
  return 0;
}
