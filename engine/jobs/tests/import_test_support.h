// Fixture of the import tests: a data directory with an open store and
// index, an offline account, and helpers that write small mbox files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/importer/importer.h"
#include "sources/mbox/discover.h"
#include "temp_dir.h"

namespace tolm::importer::testing_support {

namespace stdfs = std::filesystem;

using ::tolm::test::TempDir;

inline std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A message with a Date header; `extra` is put in front of the header block.
inline std::string message(int n, const std::string& extra = "", const std::string& body = "") {
  return fmt::format(
      "{}From: Sender {} <sender{}@example.org>\nTo: you@example.org\nSubject: Message {}\n"
      "Date: Mon, 1 Jul 2024 10:00:00 +0000\nMessage-ID: <{}@example.org>\n\n{}\n",
      extra, n, n, n, n, body.empty() ? fmt::format("Body of message {}.", n) : body);
}

inline constexpr std::string_view kFromLine = "From sender@example.org Mon Jul  1 10:00:00 2024\n";

// Entries in mbox form: each a "From " line, the message, a blank line.
inline std::string mbox_of(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    out += kFromLine;
    out += m;
    out += "\n";
  }
  return out;
}

class DataDir {
 public:
  DataDir() { open(); }

  stdfs::path root() const { return dir.path / "store"; }
  stdfs::path index_file() const { return root() / "index.sqlite"; }

  void open() {
    auto opened_store = store::LocalStore::open(root());
    ASSERT_TRUE(opened_store.has_value()) << opened_store.error().message();
    store.emplace(std::move(*opened_store));
    auto opened_index = index::Index::open(index_file());
    ASSERT_TRUE(opened_index.has_value()) << opened_index.error().message();
    idx.emplace(std::move(*opened_index));
  }
  // Drops both handles (and the writer lock) so another process may open them.
  void close() {
    idx.reset();
    store.reset();
  }

  std::int64_t offline_account(const std::string& label = "Old mail") {
    auto id = create_offline_account(*idx, label, std::chrono::system_clock::now());
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  mbox::discover::MboxFile write(const std::string& name, const std::string& bytes, std::string folder = "") {
    stdfs::path path = dir.path / "input" / name;
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (folder.empty()) folder = mbox::discover::file_folder(path);
    return mbox::discover::MboxFile{path, folder, bytes.size()};
  }

  Importer importer() { return Importer(*idx, *store); }

  void raw_sql(const std::string& sql) { idx->connection().prepare(sql).execute(); }

  std::uint64_t messages(std::int64_t account) { return idx->message_count(account).value(); }

  // Bytes of every archive file together: with the sum of the index's
  // record lengths it shows that the archive holds no extra record.
  std::uint64_t archive_bytes() {
    auto files = store->mbox_files();
    EXPECT_TRUE(files.has_value());
    std::uint64_t total = 0;
    if (!files) return total;
    for (const auto& path : *files) total += store->mbox_len(path).value().value_or(0);
    return total;
  }
  std::uint64_t indexed_record_bytes(std::int64_t account) {
    auto stored = idx->stored_messages(account);
    EXPECT_TRUE(stored.has_value());
    std::uint64_t total = 0;
    if (!stored) return total;
    for (const auto& m : *stored) total += m.mbox_length;
    return total;
  }

  std::optional<index::Folder> folder(std::int64_t account, const std::string& name) {
    auto id = idx->folder_by_name(account, name).value();
    if (!id) return std::nullopt;
    return idx->folder(*id).value();
  }

  TempDir dir;
  std::optional<store::LocalStore> store;
  std::optional<index::Index> idx;
};

}  // namespace tolm::importer::testing_support
