// Throughput of an mbox import: a synthetic mbox of the given size (1 GiB
// by default) is imported into a new offline account with the import job's
// settings (batches of 200 messages or 32 MiB, store sync before each
// commit, full-text rows, metadata extracted per message). Prints the
// messages/s, MB/s of input, the report's counts and the peak resident set.
// A second import of the same file shows the cost of the skip, a third of
// the same bytes under another name the cost of recognising duplicates.
//
//   import_bench [size in MiB, default 1024] [folder to work in, default /tmp] [existing mbox to import instead]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/importer/importer.h"
#include "sources/mbox/discover.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

const char* const kWords[] = {"archive", "backup", "invoice", "meeting", "report", "quarter", "numbers", "please",
                              "review",  "thanks", "budget",  "travel",  "draft",  "final",   "factura", "reunión"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "import_bench: %s\n", what.c_str());
  std::exit(1);
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Mostly small mail, some medium, a few large ones with an attachment.
std::size_t pick_size(std::mt19937& rng) {
  int kind = std::uniform_int_distribution<int>(0, 99)(rng);
  if (kind < 80) return std::uniform_int_distribution<std::size_t>(1'000, 6'000)(rng);
  if (kind < 98) return std::uniform_int_distribution<std::size_t>(10'000, 50'000)(rng);
  return std::uniform_int_distribution<std::size_t>(100'000, 300'000)(rng);
}

void append_words(std::mt19937& rng, std::string& out, std::size_t until) {
  std::uniform_int_distribution<int> word(0, 15);
  while (out.size() < until) {
    for (int w = 0; w < 12; ++w) {
      out += kWords[word(rng)];
      out += ' ';
    }
    out += '\n';
  }
}

// One mbox entry: a separator with its envelope date, a header block and a
// body of words; large messages carry a base64 attachment. Lines that begin
// with "From " are quoted as mboxrd asks.
std::string entry(std::mt19937& rng, std::size_t n) {
  const std::size_t size = pick_size(rng);
  // Mail arrives in date order: about 24 messages a day from 2015 on, so a
  // batch lands in one or two month files, as in a real mailbox.
  const auto day_number = std::chrono::sys_days(std::chrono::year(2015) / 1 / 1) + std::chrono::days(n / 24);
  const std::chrono::year_month_day ymd(day_number);
  const int month = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  const int year = static_cast<int>(ymd.year());
  const int day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  std::string out = fmt::format("From sender{}@example.com Mon {} {:2} 10:00:00 {}\n", n % 500, kMonths[month], day,
                                year);
  std::uniform_int_distribution<int> word(0, 15);
  std::string headers = fmt::format(
      "From: Sender {0} <sender{1}@example.com>\nTo: You <you@example.org>\nSubject: {2} {3} {0}\n"
      "Date: Mon, {4} {5} {6} 10:00:00 +0000\nMessage-ID: <{0}.bench@example.com>\n"
      "Status: RO\nMIME-Version: 1.0\n",
      n, n % 500, kWords[word(rng)], kWords[word(rng)], day, kMonths[month], year);
  std::string message = std::move(headers);
  if (size < 100'000) {
    message += "Content-Type: text/plain; charset=utf-8\n\n";
    append_words(rng, message, size);
  } else {
    message += "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain; charset=utf-8\n\n";
    append_words(rng, message, 2'000);
    message += "\n--b1\nContent-Type: application/pdf; name=\"scan.pdf\"\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"scan.pdf\"\n\n";
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uniform_int_distribution<int> symbol(0, 63);
    while (message.size() < size) {
      for (int i = 0; i < 76; ++i) message += kBase64[symbol(rng)];
      message += '\n';
    }
    message += "--b1--\n";
  }
  out += message;
  out += '\n';
  return out;
}

stdfs::path generate(const stdfs::path& path, std::uint64_t bytes) {
  if (stdfs::exists(path) && stdfs::file_size(path) >= bytes) return path;
  const auto started = Clock::now();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) die("cannot write " + path.string());
  std::mt19937 rng(42);
  std::uint64_t written = 0;
  std::size_t n = 0;
  while (written < bytes) {
    std::string e = entry(rng, n++);
    out << e;
    written += e.size();
  }
  out.close();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("generated %s: %zu messages, %.1f MiB in %.1f s\n", path.c_str(), n, written / 1048576.0, seconds);
  return path;
}

void report(const char* what, const tolm::importer::ImportReport& report, double seconds, std::uint64_t input) {
  std::printf("%s: %llu entries (%llu imported, %llu undated, %llu duplicates, %llu unparseable, %llu skipped files) in %.2f s\n",
              what, static_cast<unsigned long long>(report.messages), static_cast<unsigned long long>(report.imported),
              static_cast<unsigned long long>(report.undated),
              static_cast<unsigned long long>(report.duplicates), static_cast<unsigned long long>(report.unparseable),
              static_cast<unsigned long long>(report.files.empty() ? 0 : report.files[0].already_imported),
              seconds);
  if (report.messages > 0) {
    std::printf("  %.0f messages/s, %.1f MB/s of input\n", report.messages / seconds, input / 1e6 / seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const stdfs::path base = argc > 2 ? argv[2] : "/tmp";
  const stdfs::path work = base / "tolm-import-bench";
  std::error_code ec;
  stdfs::remove_all(work / "data", ec);
  stdfs::create_directories(work / "data", ec);
  if (ec) die("cannot create " + (work / "data").string());

  const stdfs::path input = argc > 3 ? stdfs::path(argv[3]) : generate(work / "bench.mbox", mib << 20);
  const std::uint64_t size = stdfs::file_size(input);

  auto store = tolm::store::LocalStore::open(work / "data" / "store");
  if (!store) die(store.error().message());
  auto index = tolm::index::Index::open(work / "data" / "store" / "index.sqlite");
  if (!index) die(index.error().message());
  auto account = tolm::importer::create_offline_account(*index, "Bench", std::chrono::system_clock::now());
  if (!account) die(account.error().message());

  const std::vector<tolm::mbox::discover::MboxFile> files{{input, "Inbox", size}};
  tolm::importer::Importer importer(*index, *store);

  auto started = Clock::now();
  auto first = importer.run(*account, files);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!first) die(first.error().message());
  report("import", *first, seconds, size);

  started = Clock::now();
  auto second = importer.run(*account, files);
  seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!second) die(second.error().message());
  report("same file again", *second, seconds, 0);

  // The same content under another name (a hard link: same bytes, another
  // checkpoint): every entry is read, hashed and recognised as archived.
  const stdfs::path link = work / "data" / "bench-copy.mbox";
  stdfs::create_hard_link(input, link, ec);
  if (ec) die("cannot link " + link.string());
  started = Clock::now();
  auto third = importer.run(*account, {{link, "Inbox", size}});
  seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!third) die(third.error().message());
  report("same content under another name", *third, seconds, size);

  std::printf("archive %.1f MiB, index %.1f MiB, peak RSS %.1f MiB\n",
              [&] {
                std::uint64_t total = 0;
                for (auto& p : stdfs::recursive_directory_iterator(work / "data" / "store" / "accounts")) {
                  if (p.is_regular_file()) total += p.file_size();
                }
                return total / 1048576.0;
              }(),
              stdfs::file_size(work / "data" / "store" / "index.sqlite") / 1048576.0, peak_rss_kib() / 1024.0);
  stdfs::remove_all(work / "data", ec);
  return 0;
}
