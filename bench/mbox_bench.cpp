// Reading speed of the mbox splitter on a generated mbox file, next to
// `grep -c '^From '` on the same file as the floor, with the peak RSS.
//
//   mbox_bench [size in MiB, default 1024] [folder for the file, default /tmp]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "sources/mbox/reader.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string message(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> lines(5, 400);
  std::string m = fmt::format(
      "From sender{}@example.com Thu Jan  1 00:00:00 2024\n"
      "From: Sender {} <sender{}@example.com>\nTo: you@example.com\nSubject: message {}\n"
      "Date: Thu, 1 Jan 2024 00:00:00 +0000\nMessage-ID: <{}@example.com>\n\n",
      n % 97, n, n % 97, n, n);
  int count = lines(rng);
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 7) m += ">From a quoted line in the body\n";
    m += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
  }
  m += "\n";
  return m;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  auto path = dir / "tolm-mbox-bench.mbox";
  std::uint64_t target = mib << 20;

  std::mt19937 rng(42);
  std::uint64_t written = 0;
  std::uint64_t messages = 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    while (written < target) {
      std::string m = message(rng, static_cast<int>(messages));
      out.write(m.data(), static_cast<std::streamsize>(m.size()));
      written += m.size();
      ++messages;
    }
  }
  // Warm the page cache so both readers see the same conditions.
  std::system(fmt::format("cat '{}' > /dev/null", path.string()).c_str());

  auto start = Clock::now();
  auto source = tolm::mbox::reader::FileSource::open(path.string());
  if (!source) {
    fmt::print(stderr, "cannot open {}: {}\n", path.string(), source.error().message());
    return 1;
  }
  tolm::mbox::reader::BufferedInput input(std::move(*source));
  tolm::mbox::reader::MboxReader reader(input, {.max_entry = 64ull << 20});
  std::uint64_t entries = 0;
  for (;;) {
    auto next = reader.next_entry();
    if (!next) {
      fmt::print(stderr, "read error: {}\n", next.error().message());
      return 1;
    }
    if (!*next) break;
    ++entries;
  }
  double ours = seconds_since(start);

  // GNU grep stops at the first match when writing to /dev/null: pipe it.
  start = Clock::now();
  std::system(fmt::format("grep -c '^From ' '{}' | cat > /dev/null", path.string()).c_str());
  double grep = seconds_since(start);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  double mb = static_cast<double>(written) / 1e6;
  fmt::print("mbox file: {:.0f} MB, {} messages\n", mb, messages);
  fmt::print("mbox reader: {} entries in {:.2f} s = {:.0f} MB/s, {:.0f} messages/s\n", entries, ours, mb / ours,
             static_cast<double>(entries) / ours);
  fmt::print("grep -c '^From ': {:.2f} s = {:.0f} MB/s (floor)\n", grep, mb / grep);
  fmt::print("peak RSS: {:.1f} MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::filesystem::remove(path);
  return entries == messages ? 0 : 2;
}
