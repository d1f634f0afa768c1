// One upload of an archive to a local-folder destination, timed: the program
// behind bench/upload_bench.sh. The archive files must already lie under
// DATA_DIR/store/accounts/bench/; the program makes the index, one account
// "bench", one destination (plain, or encrypting to the given age
// recipients) and runs the upload once, then prints the seconds it took and
// what it sent.
//
//   upload_bench DATA_DIR DEST_DIR plain
//   upload_bench DATA_DIR DEST_DIR encrypted RECIPIENT...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/upload/manifest_recipient.h"
#include "jobs/upload/manifest.h"
#include "jobs/upload/uploader.h"
#include "sinks/local/local_sink.h"

using namespace tolm;

// Returns 2 for wrong arguments and 1 when a step fails. Errors go to stderr, so stdout carries
// nothing but the result line.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: upload_bench DATA_DIR DEST_DIR plain|encrypted [RECIPIENT...]\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::filesystem::path dest = argv[2];
  // Any word other than "encrypted" means plain. Recipients given with it are collected but not
  // put into the destination's row.
  const bool encrypted = std::string(argv[3]) == "encrypted";
  std::vector<upload::manifest::Recipient> recipients;
  // The first recipient is labelled "device" and each later one "recovery", so their order on the
  // command line matters.
  for (int i = 4; i < argc; ++i) recipients.push_back({i == 4 ? "device" : "recovery", argv[i], std::nullopt});
  if (encrypted && recipients.empty()) {
    std::fprintf(stderr, "upload_bench: encrypted needs recipients\n");
    return 2;
  }

  auto store = store::LocalStore::open(data / "store");
  // The comma drops the result of fprintf and returns 1. The checks below use the same form.
  if (!store) return std::fprintf(stderr, "store: %s\n", store.error().message().c_str()), 1;
  auto index = index::Index::open(data / "store" / "index.sqlite");
  if (!index) return std::fprintf(stderr, "index: %s\n", index.error().message().c_str()), 1;
  const auto now = std::chrono::system_clock::now();
  index::NewAccount account{"bench", "imap", "password", "bench@example.org", "account-bench", "127.0.0.1", 993, {}};
  auto account_id = index->add_account(account, now);
  if (!account_id) return std::fprintf(stderr, "account: %s\n", account_id.error().message().c_str()), 1;
  // The files were laid under accounts/bench before the program started, so the account's slug is
  // set to that name whatever add_account chose.
  index->connection().exec("UPDATE accounts SET slug = 'bench' WHERE id = " + std::to_string(*account_id));
  index::NewSink sink_row{"local", "bench", "{}", std::nullopt, encrypted,
                          encrypted ? std::optional(upload::manifest::recipients_to_json(recipients)) : std::nullopt};
  auto sink_id = index->add_sink(sink_row);
  if (!sink_id) return std::fprintf(stderr, "sink: %s\n", sink_id.error().message().c_str()), 1;
  // The new destination has to be linked to the account before the upload runs.
  if (!index->set_account_sinks(*account_id, {*sink_id}, now)) return 1;
  auto sink = sinks::local::LocalSink::create(dest);
  if (!sink) return std::fprintf(stderr, "destination: %s\n", sink.error().message().c_str()), 1;

  upload::UploadOptions options;
  options.created_by = upload::created_by();
  options.run_at = std::chrono::floor<std::chrono::seconds>(now);
  // The target holds a plain pointer to the sink, so sink must stay alive and in place until the
  // run is over.
  std::vector<upload::SinkTarget> targets{upload::SinkTarget{"", &*sink, *sink_id}};

  // The clock starts after the set-up, so opening the store and adding the rows are not in the
  // figure.
  const auto start = std::chrono::steady_clock::now();
  upload::Uploader uploader(*index, *store);
  auto report = uploader.run(targets, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!report) return std::fprintf(stderr, "upload: %s\n", report.error().message().c_str()), 1;
  // A run can return a report although its destination failed, so the status is checked as well.
  // Otherwise the time of a failed upload would be printed as a result.
  if (report->sinks.size() != 1 || report->sinks[0].status != upload::SinkStatus::Ok) {
    std::fprintf(stderr, "upload: destination not ok: %s\n",
                 report->sinks.empty() ? "no report" : report->sinks[0].error.value_or("").c_str());
    return 1;
  }
  // One line with three numbers: the seconds, the count uploaded and the bytes sent. A program
  // that reads it relies on this order.
  std::printf("%.3f %llu %llu\n", seconds, static_cast<unsigned long long>(report->sinks[0].uploaded),
              static_cast<unsigned long long>(report->sinks[0].bytes_up));
  return 0;
}
