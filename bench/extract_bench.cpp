// Metadata extraction (the MIME parse, body text and attachment index a
// backup computes for every new message) over the files of one folder, on
// one thread: the CPU time per message, best of ROUNDS passes. The files are
// read into memory first, so only the extraction is timed. The digest printed
// covers every extracted field of every message: an optimisation of the
// extraction keeps it unchanged.
//
// usage: extract_bench DIR [ROUNDS=5]
//        extract_bench --compare DIR
// --compare reads every file with the plain reader and the full MIME parser
// and lists the files where their records differ (there must be none), and
// how many files the plain reader read.
// (DIR holds one message per file, e.g. a folder made by bench/small_corpus.py)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/meta/metadata.h"

namespace {

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// FNV-1a over one field, with its presence and length.
void mix(std::uint64_t& hash, const std::optional<std::string>& field) {
  auto byte = [&](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ULL;
  };
  byte(field ? 1 : 0);
  if (!field) return;
  for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(field->size() >> (8 * i)));
  for (char c : *field) byte(static_cast<unsigned char>(c));
}


std::string describe_difference(const tolm::meta::Metadata& a, const tolm::meta::Metadata& b) {
  std::string fields;
  auto check = [&](const char* name, bool same) {
    if (!same) fields += std::string(fields.empty() ? "" : ", ") + name;
  };
  check("message_id", a.message_id == b.message_id);
  check("subject", a.subject == b.subject);
  check("from", a.from_addr == b.from_addr);
  check("to", a.to_addrs == b.to_addrs);
  check("body_text", a.body_text == b.body_text);
  check("attachments", a.attachments == b.attachments);
  check("has_attachments", a.has_attachments == b.has_attachments);
  return fields;
}

int compare(const char* dir) {
  std::size_t files = 0, plain = 0, differ = 0;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    ++files;
    auto readings = tolm::meta::both_readings(content.str());
    if (!readings) continue;
    ++plain;
    if (readings->plain == readings->full) continue;
    ++differ;
    std::printf("differs: %s (%s)\n", path.c_str(),
                describe_difference(readings->plain, readings->full).c_str());
  }
  std::printf("compare: %zu files, %zu read by the plain reader, %zu differ\n", files, plain, differ);
  return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--compare") return compare(argv[2]);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<std::string> messages;
  std::size_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    messages.push_back(std::move(content).str());
    bytes += messages.back().size();
  }
  if (messages.empty()) {
    std::fprintf(stderr, "extract_bench: no files in %s\n", argv[1]);
    return 1;
  }
  std::sort(messages.begin(), messages.end());
  double best = 0;
  std::size_t text_bytes = 0;
  std::uint64_t digest = 0;
  for (int round = 1; round <= rounds; ++round) {
    text_bytes = 0;
    digest = 14695981039346656037ULL;
    const double start = thread_cpu_seconds();
    for (const auto& raw : messages) {
      const auto metadata = tolm::meta::extract(raw);
      if (metadata.body_text) text_bytes += metadata.body_text->size();
      mix(digest, metadata.message_id);
      mix(digest, metadata.subject);
      mix(digest, metadata.from_addr);
      mix(digest, metadata.to_addrs);
      mix(digest, metadata.body_text);
      mix(digest, metadata.attachments.names);
      mix(digest, std::to_string(metadata.attachments.kinds) + (metadata.has_attachments ? "+" : "-"));
    }
    const double seconds = thread_cpu_seconds() - start;
    std::printf("round %d: %.3f s CPU, %.1f us per message\n", round, seconds,
                seconds * 1e6 / static_cast<double>(messages.size()));
    if (round == 1 || seconds < best) best = seconds;
  }
  std::printf("extract: %zu messages, %zu bytes, %zu bytes of body text, digest %016llx; best of %d: %.1f us CPU per message\n",
              messages.size(), bytes, text_bytes, static_cast<unsigned long long>(digest), rounds,
              best * 1e6 / static_cast<double>(messages.size()));
  return 0;
}
