// Full fetch of one IMAP folder over TLS, timed: examine, all UIDs, then
// UID FETCH in batches of 500 the way a first backup pulls a folder. Driven
// by imap_fetch_bench.sh, which compares it with mbsync on the same mailbox.
// With OUT_DIR, every message fetched is written to a file of its own there
// (not synced), as mbsync with FSync off writes its Maildir.
//
// usage: imap_fetch_bench HOST PORT USER PASSWORD FOLDER [OUT_DIR]
// (the server's CA is trusted through SSL_CERT_FILE)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sources/imap/imap_source.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD FOLDER [OUT_DIR]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out_dir = argc == 7 ? argv[6] : "";
  if (!out_dir.empty()) std::filesystem::create_directories(out_dir);
  tolm::imap::ImapConfig config;
  config.host = argv[1];
  config.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  config.username = argv[3];
  config.password = tolm::SecretString(std::string(argv[4]));
  const tolm::imap::RemoteFolder folder{argv[5], argv[5], "/", tolm::imap::SpecialUse::None, true};

  const auto start = std::chrono::steady_clock::now();
  auto source = tolm::imap::ImapSource::connect_with(config, {}, nullptr);
  if (!source) {
    std::fprintf(stderr, "connect: %s\n", source.error().message().c_str());
    return 1;
  }
  if (auto status = source->examine(folder); !status) {
    std::fprintf(stderr, "examine: %s\n", status.error().message().c_str());
    return 1;
  }
  auto uids = source->all_uids();
  if (!uids) {
    std::fprintf(stderr, "search: %s\n", uids.error().message().c_str());
    return 1;
  }
  std::size_t messages = 0;
  std::uint64_t bytes = 0;
  constexpr std::size_t kBatch = 500;
  for (std::size_t at = 0; at < uids->size(); at += kBatch) {
    const std::span<const std::uint32_t> batch(uids->data() + at, std::min(kBatch, uids->size() - at));
    auto fetched = source->fetch(batch);
    if (!fetched) {
      std::fprintf(stderr, "fetch: %s\n", fetched.error().message().c_str());
      return 1;
    }
    for (const auto& message : *fetched) {
      bytes += message.raw.size();
      if (out_dir.empty()) continue;
      std::ofstream file(out_dir / (std::to_string(message.uid) + ".eml"), std::ios::binary);
      file.write(message.raw.data(), static_cast<std::streamsize>(message.raw.size()));
      if (!file) {
        std::fprintf(stderr, "write: message %u\n", message.uid);
        return 1;
      }
    }
    messages += fetched->size();
  }
  (void)source->logout();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("tolm: %zu messages, %llu bytes in %.3f s\n", messages, static_cast<unsigned long long>(bytes), seconds);
  std::printf("TOLM_SECONDS=%.3f\n", seconds);
  return messages == uids->size() ? 0 : 1;
}
