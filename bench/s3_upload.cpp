// Uploads every file of a folder to an S3 endpoint through the engine's S3
// destination, several files at a time, and prints the time taken. Driven by
// s3_upload_bench.sh, which compares it with `aws s3 cp --recursive`.
//
// Usage: s3_upload ENDPOINT BUCKET PREFIX FOLDER [CONCURRENCY]
// Credentials come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sinks/s3/s3_sink.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ENDPOINT BUCKET PREFIX FOLDER [CONCURRENCY]\n", argv[0]);
    return 2;
  }
  const char* access = std::getenv("AWS_ACCESS_KEY_ID");
  const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY");
  if (access == nullptr || secret == nullptr) {
    std::fprintf(stderr, "set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY\n");
    return 2;
  }
  std::string prefix = argv[3];
  int concurrency = argc > 5 ? std::atoi(argv[5]) : 6;
  namespace s3 = tolm::sinks::s3;
  auto config = s3::S3Config::make(argv[1], "us-east-1", argv[2]);
  // Only the upload is measured: the bucket probes of `connect` are part of
  // opening a destination, and the test server answers them slowly (501).
  auto sink = s3::S3Sink::make(config, s3::S3Credentials{access, tolm::SecretString(std::string(secret))});
  if (!sink) {
    std::fprintf(stderr, "setup: %s\n", sink.error().message().c_str());
    return 1;
  }
  std::vector<std::filesystem::path> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[4])) {
    if (!entry.is_regular_file()) continue;
    files.push_back(entry.path());
    bytes += entry.file_size();
  }
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  std::mutex print;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < concurrency; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        auto key = prefix + files[i].filename().string();
        auto result = sink->put(key, tolm::sinks::Body::file(files[i]), {});
        if (!result) {
          std::lock_guard lock(print);
          std::fprintf(stderr, "%s: %s\n", key.c_str(), result.error().message().c_str());
          ++failures;
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("files=%zu bytes=%llu seconds=%.3f MiB/s=%.1f concurrency=%d\n", files.size(),
              static_cast<unsigned long long>(bytes), seconds, bytes / 1048576.0 / seconds, concurrency);
  return failures == 0 ? 0 : 1;
}
